#include "standin/StandinDesigns.h"

#include "StandinDesignFiles.h"

// The designs are the files in designs/, built into the stand-in.

namespace standin {

const char* DemoTaskDesign() {
    return designs::task;
}

const char* DemoPlaceDesign() {
    return designs::place;
}

const char* DemoTaskListDesign() {
    return designs::task_list;
}

} // namespace standin
