/// The GrowableArray interface that assembles one array from ranges of several, its dispatch and shared parts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Builds one new array from ranges of a fixed list of source arrays of one data type (concatenation,
/// filtering by runs, rechunking).
///
/// A growable borrows its sources: it never owns them and must not outlive them. It is used by one thread.
/// Calling order: appends in any order and from any source, then one finish, then disposal. Appended ranges
/// are bounds-checked and a bad range panics (a broken caller contract). The result keeps the first
/// source's data type (a Date32 list gives a Date32 result).
class GrowableArray {
 public:
  virtual ~GrowableArray() = default;

  /// Appends entries [start, start + length) of sources[source_index].
  virtual void append_range(size_t source_index, size_t start, size_t length) = 0;
  /// Appends the same range `copies` times; identical to that many `append_range` calls.
  virtual void append_range_repeated(size_t source_index, size_t start, size_t length, size_t copies);
  /// Appends `count` null entries. A growable that did not track validity starts one here, so the nulls
  /// never read as valid default values.
  virtual void append_nulls(size_t count) = 0;
  /// Returns the number of entries appended so far.
  virtual size_t len() const = 0;
  /// Returns the first failure of an append on outside data (a dictionary key re-based past its key type),
  /// here or in an inner growable. The growable stays consistent after one, but its result must not be used.
  virtual Status status() const { return {}; }
  /// Moves the accumulated buffers into a boxed array; the growable is left empty.
  virtual ArrayRef finish_boxed() = 0;
  /// Same as `finish_boxed`, as a shared array with one holder.
  std::shared_ptr<Array> finish_shared() { return std::shared_ptr<Array>(finish_boxed()); }

 protected:
  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
};

using GrowableRef = std::unique_ptr<GrowableArray>;

/// Creates the growable for `sources` (non-empty, all of the first one's data type), chosen by the physical
/// kind of the first source's type (an Extension by its storage type). `use_validity`: the caller will append
/// nulls or wants a validity in the result; `capacity` only reserves memory.
///
/// Errors: InvalidOperation for kinds without a growable ("operator does not support primitive `{}`" for
/// Int256, UInt128, DaysMs and MonthDayNano; "... not implemented" for Utf8, LargeUtf8, List, Union, Map),
/// also when such a kind is nested in a large list, fixed-size list or struct; ComputeError when a source's
/// type differs from the first one's.
/// Panics with "assertion failed: !arrays.is_empty()" on an empty list.
Result<GrowableRef> growable_for_arrays(std::span<const Array* const> sources, bool use_validity,
                                        size_t capacity);

/// Panics unless `source_index < source_count` and `start + length <= source_len` (overflow-safe).
void check_growable_range(size_t source_index, size_t source_count, size_t start, size_t length,
                          size_t source_len);

/// The validity part every growable shares except the null growable.
///
/// Tracked from creation when `use_validity` is set or a source holds nulls (the scan stops at the first
/// source with nulls); otherwise started lazily by `append_nulls` with set bits for the entries before.
class GrowableValidity {
 public:
  /// Decides tracking over `sources` (any array kind) and reserves `capacity` bits when tracked.
  GrowableValidity(std::span<const Array* const> sources, bool use_validity, size_t capacity);

  bool tracked() const { return builder_.has_value(); }
  /// Appends the validity of source entries [start, start + length): its bits, or set bits without bitmap.
  void extend(const Array& source, size_t start, size_t length);
  /// Appends the same validity range `copies` times.
  void extend_repeated(const Array& source, size_t start, size_t length, size_t copies);
  /// Appends `count` unset bits; when not tracked yet, first starts a builder of `len_before` set bits.
  void append_nulls(size_t count, size_t len_before);
  /// Freezes the tracked validity (exact unset count) or returns none; the growable is left untracked.
  std::optional<Bitmap> finish();

 private:
  std::optional<BitmapBuilder> builder_;
  size_t capacity_ = 0;
};

/// Factories of the byte-string growables, defined beside their array kinds. Each takes sources of its own
/// kind (checked by the dispatch) and follows `growable_for_arrays`'s validity and capacity rules.
Result<GrowableRef> make_binary_growable(std::span<const Array* const> sources, bool use_validity,
                                         size_t capacity);
Result<GrowableRef> make_binview_growable(std::span<const Array* const> sources, bool use_validity,
                                          size_t capacity);
Result<GrowableRef> make_fixed_size_binary_growable(std::span<const Array* const> sources,
                                                    bool use_validity, size_t capacity);

/// Factories of the nested growables. Each drives inner growables over its sources' children (made with
/// the list's validity decision, so child entries under null lists can be null), and fails as
/// `growable_for_arrays` does when a child kind is refused.
Result<GrowableRef> make_list_growable(std::span<const Array* const> sources, bool use_validity, size_t capacity);
Result<GrowableRef> make_fixed_size_list_growable(std::span<const Array* const> sources, bool use_validity,
                                                  size_t capacity);
Result<GrowableRef> make_struct_growable(std::span<const Array* const> sources, bool use_validity,
                                         size_t capacity);
/// The dictionary growable joins every source's values once and re-bases each appended key by the number of
/// values before its source's; a null slot is written as key 0. A valid key re-based past its key type is
/// reported by `status` ("The maximum key is too small"). A refused value kind fails at creation.
Result<GrowableRef> make_dictionary_growable(std::span<const Array* const> sources, bool use_validity,
                                             size_t capacity);

}  // namespace vexil::arrow
