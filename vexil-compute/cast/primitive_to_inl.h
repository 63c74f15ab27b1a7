/// Bodies of the element conversions of primitive_to.h.
#pragma once
