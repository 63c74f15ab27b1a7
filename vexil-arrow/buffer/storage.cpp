/// Creation and release of shared storages, and the process-wide zero block.
#include "vexil-arrow/buffer/storage.h"

#include <cstdlib>

#include "vexil-error/lazy_cell.h"

namespace vexil::arrow {

BufferStorage* BufferStorage::from_static(const void* data, uint64_t byte_len) {
  auto* s = new BufferStorage(StorageKind::Static, data, byte_len);
  // Never read; 2 so that a static block can never look sole-held.
  s->count_.store(2, std::memory_order_relaxed);
  return s;
}

BufferStorage* BufferStorage::from_foreign(ForeignArrayOwner owner, const void* data, uint64_t byte_len) {
  auto* s = new BufferStorage(StorageKind::ForeignOwner, data, byte_len);
  s->foreign_ = std::make_unique<ForeignArrayOwner>(std::move(owner));
  return s;
}

BufferStorage* BufferStorage::from_borrowed(const void* data, uint64_t byte_len, const BorrowLedger* ledger) {
  auto* s = new BufferStorage(StorageKind::Borrowed, data, byte_len);
  s->ledger_ = ledger;
  if (ledger != nullptr) ledger->live_.fetch_add(1, std::memory_order_relaxed);
  return s;
}

BufferStorage::~BufferStorage() = default;

void BufferStorage::drop_backing() noexcept {
  // The kind turns static first, so the backing is released at most once.
  StorageKind kind = kind_;
  kind_ = StorageKind::Static;
  switch (kind) {
    case StorageKind::OwnedVector:
      if (descriptor_ != nullptr) descriptor_->release(data_, capacity_);
      break;
    case StorageKind::ForeignOwner:
      if (foreign_) {
        // The record goes first, the type it was imported with second.
        foreign_->array.reset();
        foreign_->dtype.reset();
        foreign_.reset();
      }
      break;
    case StorageKind::Borrowed:
      // The memory stays the lender's; only the ledger learns that this holder is gone.
      if (ledger_ != nullptr) std::exchange(ledger_, nullptr)->live_.fetch_sub(1, std::memory_order_acq_rel);
      break;
    case StorageKind::Static:
      break;
  }
}

void free_shared_storage(BufferStorage* s) {
  s->drop_backing();
  delete s;
}

StorageRef storage_from_static(const void* data, uint64_t byte_len) {
  return StorageRef::adopt(BufferStorage::from_static(data, byte_len));
}

StorageRef storage_from_foreign(ForeignArrayOwner owner, const void* data, uint64_t byte_len) {
  return StorageRef::adopt(BufferStorage::from_foreign(std::move(owner), data, byte_len));
}

StorageRef storage_from_borrowed(const void* data, uint64_t byte_len, const BorrowLedger* ledger) {
  return StorageRef::adopt(BufferStorage::from_borrowed(data, byte_len, ledger));
}

namespace {

struct ZeroBlockInit {
  StorageRef operator()() const {
    // Page-backed zeros: calloc of a large block maps fresh zero pages without touching them.
    void* bytes = std::calloc(kSharedZeroBytes, 1);
    if (bytes == nullptr) panic("memory allocation of 1048576 bytes failed");
    return storage_from_static(bytes, kSharedZeroBytes);
  }
};

LazyCell<StorageRef, ZeroBlockInit>& zero_cell() {
  // Leaked on purpose: the block must outlive every static Bitmap, including those destroyed at exit.
  static auto* cell = new LazyCell<StorageRef, ZeroBlockInit>(ZeroBlockInit{});
  return *cell;
}

}  // namespace

const StorageRef& shared_zero_bytes() { return zero_cell().get(); }

}  // namespace vexil::arrow
