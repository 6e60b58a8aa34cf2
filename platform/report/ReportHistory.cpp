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
    return step(undo_, redo_);
}

bool DesignHistory::redo() {
    return step(redo_, undo_);
}

// The design goes to `to`, the last copy of `from` becomes the design.
bool DesignHistory::step(Copies& from, Copies& to) {
    if (from.empty())
        return false;
    to.push_back(report_.root().clone());
    report_.setDesign(std::move(from.back()));
    from.pop_back();
    return true;
}

void DesignHistory::clear() {
    undo_.clear();
    redo_.clear();
}

} // namespace qev::report
