/// DataFrameUdf: a caller's function applied to the frame of each group of a group-by.
#pragma once

#include "vexil-core/frame/group_by/frame_group_by.h"

namespace vexil::plan {

/// A per-group frame function of a group-by (`apply`); the group-by runs it on every group's rows
/// and stacks the results. Shared read-only by plan copies and threads.
class DataFrameUdf : public GroupFunction {};

}  // namespace vexil::plan
