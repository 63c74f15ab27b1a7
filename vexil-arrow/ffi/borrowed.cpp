/// Records over borrowed memory and their release.
#include "vexil-arrow/ffi/borrowed.h"

#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/ffi/import.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Backs the pointers a borrowed record hands out: its `buffers` and `children` fields point into
// these vectors, so neither vector may change once the record is filled.
struct BorrowedPrivate {
  BorrowedOwner owner;
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;
  ArrowArray* dictionary = nullptr;
};

// For blocks made with new: the contents are released first, then the block itself. Null is
// accepted because a record may have no dictionary.
void free_record_block(ArrowArray* r) {
  if (r == nullptr) return;
  release_arrow_array(r);
  delete r;
}

}  // namespace

ArrowArray borrowed_array_record(BorrowedOwner owner, int64_t length, int64_t null_count,
                                 std::vector<const void*> buffers, std::vector<ArrowArray> children,
                                 std::optional<ArrowArray> dictionary, int64_t offset) {
  auto p = std::make_unique<BorrowedPrivate>();
  p->owner = std::move(owner);
  p->buffers = std::move(buffers);
  p->children.reserve(children.size());
  // The struct is copied bitwise and ownership goes with it. The caller's copy must not be
  // released as well, or the child's memory would be freed twice.
  for (ArrowArray& c : children) p->children.push_back(new ArrowArray(c));
  if (dictionary) p->dictionary = new ArrowArray(*dictionary);
  ArrowArray r = empty_arrow_array();
  r.length = length;
  r.null_count = null_count;
  r.offset = offset;
  r.n_buffers = int64_t(p->buffers.size());
  r.buffers = p->buffers.data();
  r.n_children = int64_t(p->children.size());
  r.children = p->children.data();
  r.dictionary = p->dictionary;
  r.release = &release_borrowed_array;
  // From here on only the release callback frees the private data.
  r.private_data = p.release();
  return r;
}

extern "C" void release_borrowed_array(ArrowArray* record) {
  if (record == nullptr || record->release == nullptr) return;
  auto* p = static_cast<BorrowedPrivate*>(record->private_data);
  for (ArrowArray* c : p->children) free_record_block(c);
  free_record_block(p->dictionary);
  // Marks the record as released, so a second call returns at the top instead of deleting the
  // private data again.
  record->release = nullptr;
  delete p;
}

template <class T>
PrimitiveArray<T> primitive_array_over_memory(std::span<const T> values, const BorrowLedger* ledger) {
  // The owner is a borrowed storage: it frees nothing and, with a ledger, counts the record as live.
  auto marker = std::make_shared<const StorageRef>(storage_from_borrowed(values.data(), values.size_bytes(), ledger));
  // Three uint32_t values give length 3, null count 0 and two buffers: a null validity, then the
  // values.
  ArrowArray record = borrowed_array_record(std::move(marker), int64_t(values.size()), 0, {nullptr, values.data()});
  auto imported = primitive_array_from_ffi<T>(
      foreign_array_owner_new(record, ArrowDataType::from_primitive(NativeTraits<T>::kPrimitive)));
  if (!imported) panic("called `Result::unwrap()` on an `Err` value");
  return std::move(*imported);
}

#define VEXIL_OVER_MEMORY_INSTANCE(T, P, NAME) \
  template PrimitiveArray<T> primitive_array_over_memory<T>(std::span<const T>, const BorrowLedger*);
// The template's body is in this source file, so other files can link only against the instances
// made here.
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_OVER_MEMORY_INSTANCE)
#undef VEXIL_OVER_MEMORY_INSTANCE

}  // namespace vexil::arrow
