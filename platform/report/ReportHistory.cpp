#include "ReportHistory.h"

namespace qev::report {

DesignHistory::DesignHistory(Report& report, int limit) : report_(report), limit_(limit) {}

void DesignHistory::record() {
    undo_.push_back(report_.root().clone());
    if (int(undo_.size()) > limit_)
        undo_.pop_front();
    redo_.clear();
}

bool DesignHistory::undo() {
    if (undo_.empty())
        return false;
    redo_.push_back(report_.root().clone());
    report_.setDesign(std::move(undo_.back()));
    undo_.pop_back();
    return true;
}

bool DesignHistory::redo() {
    if (redo_.empty())
        return false;
    undo_.push_back(report_.root().clone());
    report_.setDesign(std::move(redo_.back()));
    redo_.pop_back();
    return true;
}

void DesignHistory::clear() {
    undo_.clear();
    redo_.clear();
}

} // namespace qev::report
