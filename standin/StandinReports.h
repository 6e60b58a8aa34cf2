#pragma once
// The report definitions the demo data starts with: their titles, queries
// over the stand-in's own tables and layouts made in the report designer.

#include <vector>

namespace standin {

struct DemoReport {
    const char* name;
    const char* description;
    const char* sql;
    const char* design;
};

const std::vector<DemoReport>& DemoReports();

} // namespace standin
