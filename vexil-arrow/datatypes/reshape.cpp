/// Reshaping into fixed-size lists, their dimensions and the push-down of list nulls.
#include "vexil-arrow/datatypes/reshape.h"

#include <fmt/format.h>

#include <limits>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Builds nested fixed-size list arrays over a flat leaf, reads their dimensions back, and copies
// list nulls onto the values below. A reshape validates the whole shape first, then wraps the leaf
// from the innermost dimension outwards; the outermost dimension is a length, not a list level. A
// given size is stored as size + 1, so 0 is stored as 1, and the limit asserted here keeps that
// addition from wrapping.
ReshapeDimension ReshapeDimension::specified(uint64_t size) {
  VEXIL_ASSERT(size <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()),
               "assertion failed: v <= i64::MAX as u64");
  return ReshapeDimension{size + 1};
}

std::string ReshapeDimension::text() const { return is_infer() ? std::string("inferred") : fmt::format("{}", size()); }

std::string shape_text(std::span<const ReshapeDimension> shape) {
  std::string out = "(";
  for (size_t k = 0; k < shape.size(); ++k) {
    if (k > 0) out += ", ";
    out += shape[k].text();
  }
  return out + ")";
}

namespace {

// Nests `child` as the values of a fixed-size list level of `width` and `length` lists.
ArrayRef wrap_level(ArrayRef child, size_t width, size_t length) {
  // The type is taken from the child before the next statement moves the child away.
  ArrowDataType dtype = fixed_size_list_dtype_of(child->dtype(), width);
  return std::make_unique<FixedSizeListArray>(
      FixedSizeListArray::new_checked(std::move(dtype), length, std::move(child), std::nullopt));
}

}  // namespace

Result<ArrayRef> reshape_into_fixed_size_lists(ArrayRef leaf, std::span<const ReshapeDimension> shape) {
  VEXIL_ENSURE(!shape.empty(), InvalidOperation, "at least one dimension must be specified");
  const uint64_t n = leaf->len();
  // The product of the given sizes (an inferred one counting as 1), saturated: a product that does not fit
  // can only fail the divisibility test.
  uint64_t product = 1;
  size_t inferred = 0;
  bool zero = false;
  for (const ReshapeDimension& d : shape) {
    if (d.is_infer()) {
      ++inferred;
      continue;
    }
    zero |= d.size() == 0;
    if (__builtin_mul_overflow(product, d.size(), &product)) product = std::numeric_limits<uint64_t>::max();
  }
  if (zero) product = 0;
  // With two inferred sizes only their product would be fixed, not either one.
  VEXIL_ENSURE(inferred < 2, InvalidOperation, "can only specify one inferred dimension");

  if (n == 0) {
    // An empty leaf needs a shape whose total can be 0: (3, 0) and (3, inferred) pass, (3, 2)
    // fails.
    VEXIL_ENSURE(inferred > 0 || product == 0, InvalidOperation,
                 "cannot reshape empty array into shape without zero dimension: {}", shape_text(shape));
    if (shape.size() == 1) return leaf;
    // Level lengths are running products from the outside, an inferred size counting as 0.
    const auto width = [&](size_t k) -> uint64_t { return shape[k].is_infer() ? 0 : shape[k].size(); };
    std::vector<uint64_t> lengths(shape.size() - 1);
    uint64_t running = 1;
    // The last dimension is left out because it is only ever a width. Shape (2, 0, 3) gives
    // lengths 2 and 0.
    for (size_t k = 0; k + 1 < shape.size(); ++k) {
      VEXIL_ENSURE(!__builtin_mul_overflow(running, width(k), &running), InvalidOperation,
                   "cannot reshape array of size 0 into shape {}", shape_text(shape));
      lengths[k] = running;
    }
    ArrayRef out = std::move(leaf);
    // Lengths come from the table, as they can't be derived from a child when a width is 0. For
    // (2, 0, 3) this wraps 0 lists of width 3, then 2 lists of width 0.
    for (size_t k = shape.size() - 1; k-- > 0;) out = wrap_level(std::move(out), width(k + 1), lengths[k]);
    return out;
  }

  // Must precede the modulo below, which would otherwise divide by zero.
  VEXIL_ENSURE(product != 0, InvalidOperation,
               "cannot reshape non-empty array into shape containing a zero dimension: {}", shape_text(shape));
  VEXIL_ENSURE(n % product == 0, InvalidOperation, "cannot reshape array of size {} into shape {}", n,
               shape_text(shape));
  if (shape.size() == 1) return leaf;
  // At least 1, since n is a non-zero multiple of the product.
  const uint64_t inferred_width = n / product;
  ArrayRef out = std::move(leaf);
  // Stops before dimension 0, which results as the final length. For 12 values and (2, inferred,
  // 3) the inferred width is 12 / 6 = 2, so the loop makes 4 lists of width 3, then 2 lists of
  // width 2.
  for (size_t k = shape.size() - 1; k >= 1; --k) {
    const uint64_t w = shape[k].is_infer() ? inferred_width : shape[k].size();
    const size_t length = out->len() / w;
    out = wrap_level(std::move(out), w, length);
  }
  return out;
}

// Lists the array's length, its width, then the width of each directly nested fixed-size list,
// stopping at the first child of another type. Validity plays no part.
std::vector<ReshapeDimension> fixed_size_list_dimensions(const FixedSizeListArray& array) {
  std::vector<ReshapeDimension> dims{ReshapeDimension::specified(array.len()), ReshapeDimension::specified(array.size())};
  const Array* child = &array.values();
  while (const auto* level = array_as<FixedSizeListArray>(*child)) {
    dims.push_back(ReshapeDimension::specified(level->size()));
    child = &level->values();
  }
  return dims;
}

// Makes the values under a null list null too, while the list keeps its own validity. Only the
// direct child's mask changes; deeper levels need another call on that child.
FixedSizeListArray fixed_size_list_push_validity_down(const FixedSizeListArray& array) {
  const std::optional<Bitmap>& validity = array.optional_validity();
  if (!validity) return array;
  const size_t size = array.size();
  Bitmap expanded = *validity;
  if (size != 1) {
    BitmapBuilder b = BitmapBuilder::with_capacity(validity->len() * size);
    // Repeats each list's bit once per value, so bits 1, 0 with width 2 become 1, 1, 0, 0. At
    // width 1 the mask already fits.
    for (size_t j = 0; j < validity->len(); ++j) b.extend_constant(size, validity->get_bit_unchecked(j));
    expanded = std::move(b).freeze();
  }
  const Array& child = array.values();
  // A value stays valid only if both it and its list are: own bits 0, 1, 1, 1 with 1, 1, 0, 0 give
  // 0, 1, 0, 0.
  if (const Bitmap* own = child.validity()) expanded = bitmap_and(*own, expanded);
  ArrayRef new_child = child.replace_validity(std::move(expanded));
  return FixedSizeListArray::new_checked(array.dtype(), array.len(), std::move(new_child), validity);
}

}  // namespace vexil::arrow
