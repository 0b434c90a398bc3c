/*
 * An in-memory COM IStream that copies its bytes and hands them out under a StreamBehaviour: at
 * most most_a_read bytes a Read, STG_E_READFAULT once a Read would pass fail_from, a reported
 * count one above the request from overstate_from on, and zeros without end when endless. Read and
 * Seek share one position; Read also raises a high-water mark that FurthestRead exposes so tests
 * can see how far a decoder read. The object starts with one reference owned by whoever called
 * NewTestStream; Release deletes it at zero.
 */
#include "tests/win32/wic_streams.h"

#include <cstring>

namespace {

class TestStream final : public IStream {
 public:
  TestStream(const std::vector<unsigned char>& bytes, const StreamBehaviour& behaviour)
      : bytes_(bytes), behaviour_(behaviour) {}

  // All three interfaces answer with the same pointer, and each success adds a reference the
  // caller must release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  // The destructor is private, so the last Release is the only way the object is deleted.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

  // given is the smaller of count and most_a_read, then clipped to what remains. For example, with
  // 10 bytes, position 8, count 5 and most_a_read 3, given is 3, clipped to 2, and the result is
  // S_FALSE.
  HRESULT STDMETHODCALLTYPE Read(void* to, ULONG count, ULONG* read) override {
    ULONG given = count < behaviour_.most_a_read ? count : behaviour_.most_a_read;
    const ULONGLONG size = behaviour_.endless ? ~0ull : bytes_.size();
    if (position_ >= size) {
      given = 0;
    } else if (given > size - position_) {
      given = static_cast<ULONG>(size - position_);
    }
    // The read fails if it would end past fail_from. With fail_from 7, a 3-byte read at 5 fails
    // but one at 4 succeeds; with fail_from 0, every non-empty read fails. On failure the position
    // does not move.
    if (given > 0 && position_ + given > behaviour_.fail_from) {
      if (read != nullptr) *read = 0;
      return STG_E_READFAULT;
    }
    for (ULONG i = 0; i < given; ++i) {
      const ULONGLONG at = position_ + i;
      static_cast<unsigned char*>(to)[i] = at < bytes_.size() ? bytes_[at] : 0;
    }
    // Whether to overstate is decided by the position before this read, and an overstating read
    // reports count + 1, more than was asked for.
    const bool overstate = position_ >= behaviour_.overstate_from;
    position_ += given;
    if (position_ > furthest_) furthest_ = position_;
    if (read != nullptr) *read = overstate ? count + 1 : given;
    return given < count ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  // STREAM_SEEK_END counts from the real bytes even for an endless stream. Seeking past the end is
  // allowed, after which Read hands over nothing (or zeros if endless), while a negative target is
  // refused.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(position_);
    if (origin == STREAM_SEEK_END) base = static_cast<LONGLONG>(bytes_.size());
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    const LONGLONG to = base + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(to);
    if (position != nullptr) position->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return E_POINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    // An endless stream reports the largest positive 64-bit size instead of ~0.
    stat->cbSize.QuadPart = behaviour_.endless ? ~0ull >> 1 : bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

  // The furthest position any Read reached; Seek never changes it.
  ULONGLONG furthest() const { return furthest_; }

 private:
  ~TestStream() = default;
  LONG references_ = 1;
  std::vector<unsigned char> bytes_;
  StreamBehaviour behaviour_;
  ULONGLONG position_ = 0;
  ULONGLONG furthest_ = 0;
};

}  // namespace

IStream* NewTestStream(const std::vector<unsigned char>& bytes, const StreamBehaviour& behaviour) {
  return new TestStream(bytes, behaviour);
}

// The cast holds only for streams made by NewTestStream.
ULONGLONG FurthestRead(IStream* stream) { return static_cast<TestStream*>(stream)->furthest(); }
