/// Binary and String addition on the one-row paths and the aligned-pair driver.
#include "vexil-core/chunked_array/ops/byte_concat.h"

#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-core/chunked_array/ops/arity.h"

namespace vexil {

namespace {

using Bytes = std::span<const uint8_t>;

// Row i: left(i) then right(i), assembled in `scratch` (reused across rows and
// chunks). Rows under `validity` nulls store an empty value without reading the
// inputs, whose views there need not point anywhere valid.
template <class Left, class Right>
arrow::BinaryViewArray concat_rows(size_t n, Left left, Right right,
                                   std::optional<arrow::Bitmap> validity,
                                   std::vector<uint8_t> &scratch) {
  // The builder gets one push per row, nulls included, so slot i always lines up with bit i of
  // `validity`.
  arrow::BinaryViewBuilder out = arrow::BinaryViewBuilder::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    if (validity && !validity->get_bit_unchecked(i)) {
      out.push_value_ignore_validity(Bytes{});
      continue;
    }
    const Bytes l = left(i), r = right(i);
    // `assign` drops the previous row's bytes but keeps the vector's capacity, so memory grows
    // only when a longer row arrives. Left "ab" and right "c" leave "abc" in `scratch`.
    scratch.assign(l.begin(), l.end());
    scratch.insert(scratch.end(), r.begin(), r.end());
    out.push_value_ignore_validity(Bytes(scratch));
  }
  // The pushes above ignore validity, so the nulls exist only once this bitmap is attached.
  return std::move(out).finish().with_validity(std::move(validity));
}

} // namespace

Result<BinaryColumn> binary_column_add(const BinaryColumn &left,
                                       const BinaryColumn &right) {
  using A = arrow::BinaryViewArray;
  const size_t m = left.len(), n = right.len();
  VEXIL_TRY(check_broadcast_lengths(m, n));
  std::vector<uint8_t> scratch;
  if (n == 1 || m == 1) {
    // When both sides have one row, the right one is the constant and the result keeps the left
    // one's name.
    const bool right_constant = n == 1;
    const BinaryColumn &column = right_constant ? left : right;
    const std::optional<Bytes> v = (right_constant ? right : left).get(0);
    // A null constant makes every row null, so no chunk is visited. With one left row and five
    // right rows this gives five nulls under the left name.
    if (!v)
      return BinaryColumn::full_null(left.name_str(), column.len());
    const Bytes c = *v;
    return apply_chunkwise<BinaryType>(
        column, DataType::binary(), [&](const A &a) {
          // Both callables take a row index, so one loop serves either order. The order matters
          // because concatenation is not symmetric: the constant goes second only when it came
          // from the right. The constant is known to be non-null here, so the column's own
          // validity is the result's.
          auto row = [&](size_t i) { return a.value_unchecked(i); };
          auto constant = [c](size_t) { return c; };
          return right_constant ? concat_rows(a.len(), row, constant,
                                              a.optional_validity(), scratch)
                                : concat_rows(a.len(), constant, row,
                                              a.optional_validity(), scratch);
        });
  }
  return aligned_pair_driver<BinaryType>(
      left, right, DataType::binary(), [&](const A &a, const A &b) {
        // The combined validity has to be passed in, not applied afterwards: it stops the loop
        // from reading either view on a row where just one side is null.
        return concat_rows(
            a.len(), [&](size_t i) { return a.value_unchecked(i); },
            [&](size_t i) { return b.value_unchecked(i); },
            arrow::validity_and(a.optional_validity(), b.optional_validity()),
            scratch);
      });
}

Result<StringColumn> string_column_add(const StringColumn &left,
                                       const StringColumn &right) {
  VEXIL_ASSIGN_OR_RETURN(BinaryColumn joined,
                         binary_column_add(string_column_to_binary(left),
                                           string_column_to_binary(right)));
  // The unchecked relabelling rests on both inputs being whole UTF-8 strings, so no character can
  // straddle the seam.
  return binary_column_to_string_unchecked(joined);
}

} // namespace vexil
