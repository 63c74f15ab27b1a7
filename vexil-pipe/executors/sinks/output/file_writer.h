/// FileWriterLink: what the file sinks share: every fork's end of one bounded channel to a single
/// writer thread, which writes what it receives in chunk order and ends the file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/result.h"
#include "vexil-utils/channel.h"
#include "vexil-utils/owned_thread.h"

namespace vexil::pipe {

/// What the writer thread does with what it receives: `write` each payload in turn, and once the
/// end marker came and every payload is written, `finish` the file.
template <class Payload>
struct FileWriterCalls {
  std::move_only_function<Status(Payload)> write;
  std::move_only_function<Status()> finish;
};

/// One fork's end. Copies are further forks. The thread is joined by whichever holder goes last,
/// after every sender is gone, so an abandoned run ends it quietly without `finish` (nothing more
/// is written).
template <class Payload>
class FileWriterLink {
 public:
  /// Starts the writer thread with a channel of `capacity` items. With `keep_order`, payloads are
  /// written by chunk number: they are held and each is written once no smaller number can come,
  /// which holds once more than `n` numbers wait (a batch of the sources holds at most `n` chunks,
  /// and each batch is sent before the next one). Payloads of one chunk number (an operator may cut
  /// a chunk) come from one fork in order and keep it. Without `keep_order`, in arrival order. A
  /// refused start is an EngineError.
  static Result<FileWriterLink> start(size_t capacity, size_t n, bool keep_order, FileWriterCalls<Payload> calls) {
    auto [tx, rx] = make_channel<Parcel>(capacity);
    auto shared = std::make_shared<Shared>();
    VEXIL_ASSIGN_OR_RETURN(shared->thread,
                           OwnedThread::start([rx = std::move(rx), n, keep_order, calls = std::move(calls)]() mutable {
                             return run(std::move(rx), n, keep_order, calls);
                           }));
    return FileWriterLink(std::move(shared), std::move(tx));
  }

  /// Sends one payload, waiting while the channel is full. When the writer thread has ended, the
  /// payload is dropped and the thread's failure returned.
  Status send(uint32_t chunk_no, Payload payload) {
    if (!tx_.send(Parcel{chunk_no, std::move(payload), false})) return writer_failure();
    return ok();
  }

  /// Sends the end marker and waits for the writer thread: its failure, or success once the file
  /// is finished. Only this holder may be left; a second call is a broken invariant (panic).
  Status finish() {
    if (finished_) panic("called `Option::unwrap()` on a `None` value");
    finished_ = true;
    if (!tx_.send(Parcel{0, Payload{}, true})) return writer_failure();
    return shared_->thread.join();
  }

 private:
  struct Parcel {
    uint32_t chunk_no = 0;
    Payload payload;
    bool end = false;
  };
  struct Shared {
    OwnedThread thread;
  };

  FileWriterLink(std::shared_ptr<Shared> shared, Sender<Parcel> tx) : shared_(std::move(shared)), tx_(std::move(tx)) {}

  static Status run(Receiver<Parcel> rx, size_t n, bool keep_order, FileWriterCalls<Payload>& calls) {
    std::map<uint32_t, std::vector<Payload>> pending;
    auto write_first = [&]() -> Status {
      auto first = pending.begin();
      std::vector<Payload> parts = std::move(first->second);
      pending.erase(first);
      for (Payload& p : parts) VEXIL_TRY(calls.write(std::move(p)));
      return ok();
    };
    while (true) {
      std::optional<Parcel> item = rx.recv();
      // Every sender gone without the end marker: the run was abandoned; the file is not ended.
      if (!item) return ok();
      if (item->end) break;
      if (!keep_order) {
        VEXIL_TRY(calls.write(std::move(item->payload)));
        continue;
      }
      pending[item->chunk_no].push_back(std::move(item->payload));
      while (pending.size() > n) VEXIL_TRY(write_first());
    }
    while (!pending.empty()) VEXIL_TRY(write_first());
    return calls.finish();
  }

  // The thread stopped receiving: its own failure is the cause reported.
  Status writer_failure() const {
    Status st = shared_->thread.join();
    if (!st) return st;
    return EngineError::compute("file writer thread ended");
  }

  // Declared first, released last: the sender goes first, so the thread (joined by the shared
  // state's last holder) always sees its end.
  std::shared_ptr<Shared> shared_;
  Sender<Parcel> tx_;
  bool finished_ = false;
};

}  // namespace vexil::pipe
