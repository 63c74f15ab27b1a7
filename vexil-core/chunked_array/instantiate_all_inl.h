/// Every template body of ChunkedColumn<T>, for the explicit-instantiation units only.
#pragma once

#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/ops/append_inl.h"
#include "vexil-core/chunked_array/ops/full_inl.h"
#include "vexil-core/chunked_array/ops/slice_inl.h"
