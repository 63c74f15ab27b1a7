#include <gtest/gtest.h>

#include "vexil-ops/frame/join/join.h"
