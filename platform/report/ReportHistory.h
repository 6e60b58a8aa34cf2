#pragma once
// Undo and redo of design edits, by copies of the whole design: the designer
// records before each edit; undo puts the design as it was back into the
// report. Objects are new after undo or redo: a holder finds its selection
// again by name.

#include "Report.h"

#include <deque>

namespace qev::report {

class DesignHistory {
public:
    explicit DesignHistory(Report& report, int limit = 100);

    void record(); // call before changing the design; drops what could be redone
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool undo();
    bool redo();
    void clear();

private:
    using Copies = std::deque<std::unique_ptr<ReportObject>>;
    bool step(Copies& from, Copies& to);
    Report& report_;
    int limit_;
    Copies undo_, redo_;
};

} // namespace qev::report
