/// BooleanArray construction and operations, and the MutableBooleanArray builder.
#include "vexil-arrow/array/boolean/boolean.h"

#include <fmt/format.h>

#include "vexil-error/macros.h"

namespace vexil::arrow {

namespace {

// Builds immutable boolean arrays from a value bitmap and an optional validity bitmap, and grows
// them through a mutable builder that freezes into the same form. Both `try_new` functions share
// one test of length and type; `new_unchecked` and `freeze` pass through it too, but panic where
// `try_new` returns the error. In the builder a missing validity means that every row so far is
// valid. `push` creates the bitmap on the first null and `extend_trusted_len` creates it up front,
// after which it grows with the values. An array turns back into a builder only if its bitmaps can
// be made editable, and is otherwise returned as an array.
Status check_boolean_parts(const ArrowDataType& dtype, size_t n, const std::optional<size_t>& validity_len,
                           std::string_view type_text) {
  // An absent validity passes. Input that breaks both rules reports the length, because this test
  // comes first.
  VEXIL_ENSURE(!validity_len || *validity_len == n, ComputeError,
               "validity mask length must match the number of values");
  // The physical type decides, so a dtype other than plain boolean is accepted as long as it is
  // stored as Boolean.
  VEXIL_ENSURE(dtype.to_physical_type().type == PhysicalType::Boolean, ComputeError, "{}", type_text);
  return {};
}

[[noreturn]] void panic_unwrap(const EngineError& e) {
  panic("called `Result::unwrap()` on an `Err` value: " + e.debug());
}

}  // namespace

Result<BooleanArray> BooleanArray::try_new(ArrowDataType dtype, Bitmap values, std::optional<Bitmap> validity) {
  std::optional<size_t> vlen;
  if (validity) vlen = validity->len();
  VEXIL_TRY(check_boolean_parts(
      dtype, values.len(), vlen,
      "BooleanArray can only be initialized with a DataType whose physical type is Boolean"));
  return BooleanArray(std::move(dtype), std::move(values), std::move(validity));
}

BooleanArray BooleanArray::new_unchecked(ArrowDataType dtype, Bitmap values, std::optional<Bitmap> validity) {
  // Runs all the checks of `try_new`, so a wrong length or type ends in a panic and no
  // inconsistent array is built.
  auto r = try_new(std::move(dtype), std::move(values), std::move(validity));
  if (!r) [[unlikely]] panic_unwrap(r.error());
  return std::move(r).value();
}

Result<BooleanArray> BooleanArray::try_new_null(ArrowDataType dtype, size_t length) {
  // One all-unset bitmap serves as values and validity.
  Bitmap bits = bitmap_all_unset(length);
  return try_new(std::move(dtype), bits, bits);
}

BooleanArray BooleanArray::new_empty(ArrowDataType dtype) {
  return new_unchecked(std::move(dtype), bitmap_new_empty(), std::nullopt);
}

BooleanArray BooleanArray::full(size_t length, bool value) {
  Bitmap values = value ? bitmap_new_all_set(length) : bitmap_all_unset(length);
  // No bit is unset here, so the count is stored up front and need not be worked out from the
  // bits.
  if (value) values.set_cached_unset_count(0);
  return BooleanArray(ArrowDataType::boolean(), std::move(values), std::nullopt);
}

BooleanArray BooleanArray::from_values(std::span<const bool> values) {
  BitmapBuilder builder = BitmapBuilder::with_capacity(values.size());
  // The unchecked push relies on the room reserved above for every value.
  for (bool v : values) builder.push_unchecked(v);
  return BooleanArray(ArrowDataType::boolean(), std::move(builder).freeze(), std::nullopt);
}

BooleanArray BooleanArray::from_options(std::span<const std::optional<bool>> values) {
  BitmapBuilder bits = BitmapBuilder::with_capacity(values.size());
  BitmapBuilder valid = BitmapBuilder::with_capacity(values.size());
  for (const auto& v : values) {
    // A null still takes a value bit, stored as false, which keeps both bitmaps equally long:
    // true, null, false gives values 1, 0, 0 and validity 1, 0, 1.
    bits.push_unchecked(v.value_or(false));
    valid.push_unchecked(v.has_value());
  }
  return BooleanArray(ArrowDataType::boolean(), std::move(bits).freeze(), std::move(valid).into_validity());
}

bool BooleanArray::value(size_t i) const {
  VEXIL_ASSERT(i < len(), "assertion failed: i < self.len()");
  return values_.get_bit_unchecked(i);
}

std::pair<BooleanArray, BooleanArray> BooleanArray::split_in_two_typed(size_t offset) const {
  // The value halves are both kept, whatever their counts; only the validity halves may be dropped.
  auto [head_values, tail_values] = bitmap_split_in_two(values_, offset);
  // Cut at the same offset as the values, so each half's validity still lines up with its rows.
  auto [head_validity, tail_validity] = validity_split_in_two(validity_, offset);
  return {BooleanArray(dtype_, std::move(head_values), std::move(head_validity)),
          BooleanArray(dtype_, std::move(tail_values), std::move(tail_validity))};
}

ArrayHalves BooleanArray::split_in_two_no_check(size_t offset) const {
  auto [head, tail] = split_in_two_typed(offset);
  return {std::make_unique<BooleanArray>(std::move(head)), std::make_unique<BooleanArray>(std::move(tail))};
}

void BooleanArray::slice_no_check(size_t offset, size_t length) {
  // Both bitmaps take the same window; otherwise a row would be read with another row's validity
  // bit. No bounds are tested here, so the caller keeps `offset + length` within `len()`.
  validity_slice_no_check(validity_, offset, length);
  values_.slice_no_check(offset, length);
}

BooleanArray BooleanArray::with_validity(std::optional<Bitmap> validity) && {
  check_validity_len(validity, len());
  validity_ = std::move(validity);
  return std::move(*this);
}

ArrayRef BooleanArray::with_validity_unchecked(std::optional<Bitmap> validity) const {
  // Works on a copy, so this array keeps its own validity. The new mask's length is not compared
  // here: the caller must pass one bit per row.
  auto copy = std::make_unique<BooleanArray>(*this);
  copy->validity_ = std::move(validity);
  return copy;
}

MutableBooleanArray::MutableBooleanArray() : dtype_(ArrowDataType::boolean()) {}

MutableBooleanArray MutableBooleanArray::with_capacity(size_t capacity) {
  return MutableBooleanArray(ArrowDataType::boolean(), EditableBitmap::with_capacity(capacity), std::nullopt);
}

Result<MutableBooleanArray> MutableBooleanArray::try_new(ArrowDataType dtype, EditableBitmap values,
                                                         std::optional<EditableBitmap> validity) {
  std::optional<size_t> vlen;
  if (validity) vlen = validity->len();
  VEXIL_TRY(check_boolean_parts(
      dtype, values.len(), vlen,
      "out-of-spec: MutableBooleanArray can only be initialized with a DataType whose physical type is Boolean"));
  return MutableBooleanArray(std::move(dtype), std::move(values), std::move(validity));
}

void MutableBooleanArray::reserve(size_t additional) {
  values_.reserve(additional);
  if (validity_) validity_->reserve(additional);
}

void MutableBooleanArray::init_validity_with_last_unset() {
  EditableBitmap v = EditableBitmap::with_capacity(values_.capacity_bits());
  v.extend_set(values_.len());
  // Needs at least one value, since `len() - 1` would wrap around on an empty builder. With 4 rows
  // the bits become 1, 1, 1, 0.
  v.set(values_.len() - 1, false);
  validity_ = std::move(v);
}

void MutableBooleanArray::push(std::optional<bool> item) {
  if (item) {
    push_value(*item);
    return;
  }
  // The placeholder value goes in first because `init_validity_with_last_unset` clears the bit of
  // the newest row.
  values_.push(false);
  if (validity_) {
    validity_->push(false);
  } else {
    init_validity_with_last_unset();
  }
}

void MutableBooleanArray::extend(std::span<const std::optional<bool>> items) {
  reserve(items.size());
  for (const auto& item : items) push(item);
}

void MutableBooleanArray::extend_values(std::span<const bool> values) {
  values_.reserve(values.size());
  for (bool v : values) values_.push_unchecked(v);
  // Without a validity nothing has to be recorded, as the new rows already count as valid.
  if (validity_) validity_->extend_set(values.size());
}

void MutableBooleanArray::extend_trusted_len(std::span<const std::optional<bool>> items) {
  // Creates the validity even when `items` holds no null, so that the loop below can push one bit
  // per item without testing for it. Rows already present get set bits.
  if (!validity_) {
    EditableBitmap v = EditableBitmap::with_capacity(values_.len() + items.size());
    v.extend_set(values_.len());
    validity_ = std::move(v);
  }
  values_.reserve(items.size());
  // Both bitmaps need their room before the unchecked pushes, and a validity from earlier calls
  // may have less to spare than the values.
  validity_->reserve(items.size());
  for (const auto& item : items) {
    values_.push_unchecked(item.value_or(false));
    validity_->push_unchecked(item.has_value());
  }
}

BooleanArray MutableBooleanArray::freeze() && {
  std::optional<Bitmap> validity;
  if (validity_) validity = std::move(*validity_).freeze();
  return BooleanArray::new_unchecked(std::move(dtype_), std::move(values_).freeze(), std::move(validity));
}

ArrayRef MutableBooleanArray::take_boxed() {
  // A moved-from optional still counts as present, so the builder is replaced by a new one after
  // the move; otherwise it would keep a stale validity.
  MutableBooleanArray taken = std::move(*this);
  *this = MutableBooleanArray();
  return std::make_unique<BooleanArray>(std::move(taken).freeze());
}

BooleanArray boolean_array_from_trusted_len(std::span<const std::optional<bool>> items) {
  MutableBooleanArray builder = MutableBooleanArray::with_capacity(items.size());
  builder.extend_trusted_len(items);
  BooleanArray out = std::move(builder).freeze();
  // `extend_trusted_len` always leaves a validity behind, so it is dropped here when it marks no
  // null: true, false ends without one, while true, null keeps it.
  if (out.validity() != nullptr && out.validity()->unset_bits() == 0) {
    return std::move(out).with_validity(std::nullopt);
  }
  return out;
}

namespace {

// The parts came from a valid array, so the checked constructor cannot fail.
MutableBooleanArray unwrap(Result<MutableBooleanArray> r) {
  VEXIL_ASSERT(r.has_value(), "called `Result::unwrap()` on an `Err` value");
  return std::move(*r);
}

}  // namespace

std::variant<BooleanArray, MutableBooleanArray> boolean_array_into_editable(BooleanArray array) {
  ArrowDataType dtype = array.dtype();
  // The parts are taken out before `array` is overwritten, so that these locals are the only holds
  // this function still has when it asks for editable bits.
  Bitmap values = array.values();
  std::optional<Bitmap> validity = array.optional_validity();
  array = BooleanArray::new_empty(ArrowDataType::boolean());  // drop our holds on the bits
  // Moves `dtype` out through the reference and so may run only once. Each path below either calls
  // it or gives `dtype` to the builder, never both.
  auto rebuild = [&](Bitmap v, std::optional<Bitmap> m) -> BooleanArray {
    auto r = BooleanArray::try_new(std::move(dtype), std::move(v), std::move(m));
    VEXIL_ASSERT(r.has_value(), "called `Result::unwrap()` on an `Err` value");
    return std::move(*r);
  };
  if (!validity) {
    auto v = bitmap_into_editable(std::move(values));
    if (auto* bits = std::get_if<Bitmap>(&v)) return rebuild(std::move(*bits), std::nullopt);
    return unwrap(MutableBooleanArray::try_new(std::move(dtype), std::move(std::get<EditableBitmap>(v)),
                                               std::nullopt));
  }
  auto m = bitmap_into_editable(std::move(*validity));
  // The values have not been converted yet, so they go back untouched beside the validity.
  if (auto* mask = std::get_if<Bitmap>(&m)) return rebuild(std::move(values), std::move(*mask));
  EditableBitmap editable_mask = std::move(std::get<EditableBitmap>(m));
  auto v = bitmap_into_editable(std::move(values));
  if (auto* bits = std::get_if<Bitmap>(&v)) {
    // The values stay shared, so the validity is frozen again and the array rebuilt as it was.
    return rebuild(std::move(*bits), std::move(editable_mask).freeze());
  }
  return unwrap(MutableBooleanArray::try_new(std::move(dtype), std::move(std::get<EditableBitmap>(v)),
                                             std::move(editable_mask)));
}

bool boolean_arrays_equal(const BooleanArray& left, const BooleanArray& right) {
  // Only lengths and rows are compared, not the dtypes, and two empty arrays are equal.
  if (left.len() != right.len()) return false;
  for (size_t i = 0; i < left.len(); ++i) {
    if (left.get(i) != right.get(i)) return false;
  }
  return true;
}

BooleanArray boolean_array_ffi_aligned(const BooleanArray& array) {
  std::optional<Bitmap> validity = array.optional_validity();
  // The Arrow C data interface has a single offset for the whole array, so both bitmaps must start
  // at the same bit. With values at offset 3 and validity at 0, the validity is realigned to 3 and
  // the values stay as they are.
  if (validity && validity->offset() != array.values().offset()) {
    validity = bitmap_realigned_slice(*validity, array.values().offset());
  }
  return BooleanArray::new_unchecked(array.dtype(), array.values(), std::move(validity));
}

}  // namespace vexil::arrow
