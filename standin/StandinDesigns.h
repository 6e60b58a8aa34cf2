#pragma once
// The window designs the demo data starts with, so that the task dialog, the
// place dialog and the task list show working panels: "FRF_TASK",
// "FRF_DESTINATION" and "FRF_INS_LIST".

namespace standin {

const char* DemoTaskDesign();
const char* DemoPlaceDesign();
const char* DemoTaskListDesign();

} // namespace standin
