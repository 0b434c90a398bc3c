// vorn-wic.dll's COM objects: the class factory, the decoder
// (IWICBitmapDecoder) and its one frame (IWICBitmapFrameDecode). Every
// object may be called from any thread (the class is registered "Both"):
// reference counts are interlocked, the decoder's state changes once, under
// its lock, and the pixels are decoded once, under the image's.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <wincodec.h>

#include <new>
#include <utility>

#include "integrations/wic/codec.h"
#include "integrations/wic/guids.h"
#include "integrations/wic/stream_image.h"

namespace vorn_wic {

// The core's result codes equal WIC's HRESULTs, so a Result from the core is returned unchanged as
// an HRESULT, and an HRESULT from IStream::Read is passed back as a Result.
static_assert(kOutOfMemory == E_OUTOFMEMORY && kInvalidArgument == E_INVALIDARG &&
                  kUnknownImageFormat == WINCODEC_ERR_UNKNOWNIMAGEFORMAT &&
                  kBadHeader == WINCODEC_ERR_BADHEADER && kBadImage == WINCODEC_ERR_BADIMAGE &&
                  kImageSizeOutOfRange == WINCODEC_ERR_IMAGESIZEOUTOFRANGE &&
                  kStreamRead == WINCODEC_ERR_STREAMREAD &&
                  kInsufficientBuffer == WINCODEC_ERR_INSUFFICIENTBUFFER,
              "the core's results are WIC's");

namespace {

// The module's one piece of state: objects and server locks alive, which
// DllCanUnloadNow asks about.
LONG g_module_references = 0;

// Every COM object holds one of these as its first member. The module count therefore stays above
// zero while any object lives, and CanUnload answers false.
class ModuleReference {
 public:
  ModuleReference() { InterlockedIncrement(&g_module_references); }
  ~ModuleReference() { InterlockedDecrement(&g_module_references); }
  ModuleReference(const ModuleReference&) = delete;
  ModuleReference& operator=(const ModuleReference&) = delete;
};

// Objects live on the process heap: a failed allocation is a null to
// answer E_OUTOFMEMORY with, and no language runtime's allocator comes in.
template <class T, class... Arguments>
T* Create(Arguments&&... arguments) {
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(T));
  // HeapAlloc with no flags returns null on failure instead of raising, and placement new then
  // builds the object in that memory.
  return memory != nullptr ? new (memory) T(std::forward<Arguments>(arguments)...) : nullptr;
}

// The pair to Create. The destructor runs by hand, then the memory goes back to the process heap.
// The classes' destructors are private, and Destroy is their friend.
template <class T>
void Destroy(T* object) {
  object->~T();
  HeapFree(GetProcessHeap(), 0, object);
}

// context is the IStream. The count actually read is passed back even when Read fails.
Result ReadFromStream(void* context, void* to, std::uint32_t count, std::uint32_t* got) {
  ULONG read = 0;
  const HRESULT result = static_cast<IStream*>(context)->Read(to, count, &read);
  *got = read;
  return result;
}

// Seeks to an absolute position.
HRESULT SeekTo(IStream* stream, ULONGLONG position) {
  // Only the outcome is returned; the new position is not asked for.
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  return stream->Seek(at, STREAM_SEEK_SET, nullptr);
}

// One image's bytes, header and, once asked for, indices: shared by the
// decoder and every frame it hands out, and freed with the last of them.
class SharedImage {
 public:
  // Takes over the buffers of the StreamImage it copies; ReleaseImage frees them in the
  // destructor. The count starts at 1, held by whoever created the object.
  explicit SharedImage(const StreamImage& image) : image_(image) {}
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  void AddRef() { InterlockedIncrement(&references_); }
  void Release() {
    if (InterlockedDecrement(&references_) == 0) Destroy(this);
  }
  const VornPicture& picture() const { return image_.picture; }

  // The picture's indices, decoded by the first caller; a failure (memory)
  // is tried again by the next.
  HRESULT Indices(const unsigned char** indices) {
    AcquireSRWLockExclusive(&lock_);
    HRESULT result = S_OK;
    // The exclusive lock lets only one thread decode; the others wait and then get the same
    // pointer. After a failure indices_ stays null, so *indices is null and the next caller
    // decodes again.
    if (indices_ == nullptr) result = DecodeIndices(image_, &indices_);
    *indices = indices_;
    ReleaseSRWLockExclusive(&lock_);
    return result;
  }

 private:
  friend void Destroy<SharedImage>(SharedImage*);
  ~SharedImage() {
    FreeIndices(indices_);
    ReleaseImage(&image_);
  }
  ModuleReference module_;
  LONG references_ = 1;
  SRWLOCK lock_ = SRWLOCK_INIT;
  StreamImage image_;
  unsigned char* indices_ = nullptr;
};

// The 256 colours from PaletteColours are copied one by one into WICColor entries, and the palette
// always gets all 256.
HRESULT CopyPictureColours(const VornPicture& picture, IWICPalette* palette) {
  if (palette == nullptr) return E_INVALIDARG;
  std::uint32_t colours[256];
  PaletteColours(picture, colours);
  WICColor wic[256];
  for (int i = 0; i < 256; ++i) wic[i] = colours[i];
  return palette->InitializeCustom(wic, 256);
}

// There are no colour profiles: the count is 0, and the array argument is never touched.
HRESULT NoColorContexts(UINT* count) {
  if (count == nullptr) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

// Clears the output and returns the given reason, or E_INVALIDARG when there is nowhere to write.
template <class Interface>
HRESULT Unsupported(Interface** out, HRESULT why) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return why;
}

class Frame final : public IWICBitmapFrameDecode {
 public:
  // Takes the frame's own reference on the image. The frame can therefore outlive the decoder that
  // made it; the reference is released in ~Frame.
  explicit Frame(SharedImage* image) : image_(image) { image_->AddRef(); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWICBitmapSource || iid == IID_IWICBitmapFrameDecode) {
      *out = static_cast<IWICBitmapFrameDecode*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) Destroy(this);
    return left;
  }

  // Answered from the header, without decoding any pixels.
  HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = image_->picture().width;
    *height = image_->picture().height;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat8bppIndexed;
    return S_OK;
  }
  // The format records no resolution: the screen's usual one.
  HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override {
    if (x == nullptr || y == nullptr) return E_INVALIDARG;
    *x = 96.0;
    *y = 96.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) override {
    return CopyPictureColours(image_->picture(), palette);
  }
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size,
                                       BYTE* buffer) override {
    const unsigned char* indices = nullptr;
    // The first CopyPixels on any frame of the image pays for decoding; later calls reuse the
    // shared indices.
    const HRESULT decoded = image_->Indices(&indices);
    if (FAILED(decoded)) return decoded;
    Rect asked{};
    if (rect != nullptr) asked = Rect{rect->X, rect->Y, rect->Width, rect->Height};
    // A null WICRect is passed on as null, which in WIC asks for the whole frame.
    return CopyRect(indices, image_->picture().width, image_->picture().height,
                    rect != nullptr ? &asked : nullptr, stride, buffer_size, buffer);
  }
  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    return Unsupported(reader, WINCODEC_ERR_UNSUPPORTEDOPERATION);
  }
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* count) override {
    return NoColorContexts(count);
  }
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
    return Unsupported(thumbnail, WINCODEC_ERR_CODECNOTHUMBNAIL);
  }

 private:
  friend void Destroy<Frame>(Frame*);
  // This may be the image's last reference, if the decoder is already gone.
  ~Frame() { image_->Release(); }
  ModuleReference module_;
  LONG references_ = 1;
  SharedImage* image_;
};

class Decoder final : public IWICBitmapDecoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWICBitmapDecoder) {
      *out = static_cast<IWICBitmapDecoder*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) Destroy(this);
    return left;
  }

  // Looks at the header only, and leaves the stream where it was.
  HRESULT STDMETHODCALLTYPE QueryCapability(IStream* stream, DWORD* capability) override {
    if (stream == nullptr || capability == nullptr) return E_INVALIDARG;
    *capability = 0;
    ULARGE_INTEGER was;
    LARGE_INTEGER none;
    none.QuadPart = 0;
    // The current position is saved first, so the stream can be put back whatever happens next.
    HRESULT result = stream->Seek(none, STREAM_SEEK_CUR, &was);
    if (FAILED(result)) return result;
    result = SeekTo(stream, 0);
    unsigned char header[VORN_HEADER_BYTES];
    std::uint32_t count = 0;
    // Read may return fewer bytes than asked for, so reading repeats until the header is full. It
    // stops on an error, on 0 bytes, or on a count larger than the space left, which would run
    // past header.
    while (SUCCEEDED(result) && count < sizeof header) {
      ULONG got = 0;
      result = stream->Read(header + count, sizeof header - count, &got);
      if (FAILED(result) || got == 0 || got > sizeof header - count) break;
      count += got;
    }
    const HRESULT restored = SeekTo(stream, was.QuadPart);
    // The position is restored even after a failed read. A read error is reported before a seek
    // error.
    if (FAILED(result)) return result;
    if (FAILED(restored)) return restored;
    // vorn checks only the five signature bytes. A stream with the signature but a header this
    // decoder refuses gets CanDecodeSomeImages; anything else keeps 0.
    const bool vorn = count >= 5 && header[0] == 'V' && header[1] == 'O' && header[2] == 'R' &&
                      header[3] == 'N' && header[4] == 0;
    // A VORN image this decoder cannot show still comes here, so that the
    // caller learns why.
    if (IsDecodableHeader(header, count)) {
      *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
    } else if (vorn) {
      *capability = WICBitmapDecoderCapabilityCanDecodeSomeImages;
    }
    // S_OK is returned for other formats too; a capability of 0 tells the caller it is not this
    // decoder's.
    return S_OK;
  }

  // The image starts where WIC found its signature, at the stream's start.
  // Its bytes are read once, and the stream left just after them.
  HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, WICDecodeOptions) override {
    if (stream == nullptr) return E_INVALIDARG;
    // The whole read happens under the exclusive lock. A second Initialize, concurrent or later,
    // finds image_ set and gets WINCODEC_ERR_WRONGSTATE, so image_ is set at most once.
    AcquireSRWLockExclusive(&lock_);
    HRESULT result = image_ != nullptr ? WINCODEC_ERR_WRONGSTATE : SeekTo(stream, 0);
    if (SUCCEEDED(result)) {
      StreamImage read;
      result = ReadImage(ByteStream{stream, ReadFromStream}, &read);
      if (SUCCEEDED(result)) {
        // Leaves the stream just past the image's bytes, read.length from its start.
        SeekTo(stream, read.length);
        image_ = Create<SharedImage>(read);
        if (image_ == nullptr) {
          // No object owns the read buffers yet, so they are released here.
          ReleaseImage(&read);
          result = E_OUTOFMEMORY;
        }
      }
    }
    ReleaseSRWLockExclusive(&lock_);
    return result;
  }

  HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = kContainerFormat;
    return S_OK;
  }

  // What WIC knows of this decoder from its registration.
  HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** info) override {
    // A WIC factory is made on each call to look up the registered info for kDecoderClsid. The
    // component and the factory are released on every path.
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    IWICImagingFactory* factory = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) return result;
    IWICComponentInfo* component = nullptr;
    result = factory->CreateComponentInfo(kDecoderClsid, &component);
    if (SUCCEEDED(result)) {
      result = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(info));
      component->Release();
    }
    factory->Release();
    return result;
  }

  // The image has one palette, for its one frame.
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) override {
    // Image() adds a reference, which is released after use. A concurrent final Release of the
    // decoder therefore cannot free the image during the call.
    SharedImage* image = Image();
    if (image == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    const HRESULT result = CopyPictureColours(image->picture(), palette);
    image->Release();
    return result;
  }

  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    return Unsupported(reader, WINCODEC_ERR_UNSUPPORTEDOPERATION);
  }
  HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** preview) override {
    return Unsupported(preview, WINCODEC_ERR_UNSUPPORTEDOPERATION);
  }
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* count) override {
    return NoColorContexts(count);
  }
  // A VORN image carries no thumbnail: a caller scales the frame instead.
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
    return Unsupported(thumbnail, WINCODEC_ERR_CODECNOTHUMBNAIL);
  }

  HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    SharedImage* image = Image();
    // Only checks that Initialize succeeded; a VORN image always has exactly one frame.
    if (image == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    image->Release();
    *count = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    SharedImage* image = Image();
    if (image == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    HRESULT result = S_OK;
    if (index != 0) {
      result = E_INVALIDARG;
    } else {
      *frame = Create<Frame>(image);
      if (*frame == nullptr) result = E_OUTOFMEMORY;
    }
    image->Release();
    return result;
  }

 private:
  friend void Destroy<Decoder>(Decoder*);
  ~Decoder() {
    // Frames handed out keep the image alive after the decoder is gone.
    if (image_ != nullptr) image_->Release();
  }

  // The image once initialised, with a reference the caller releases;
  // null before.
  SharedImage* Image() {
    // The shared lock lets readers run together. image_ changes only under the exclusive lock in
    // Initialize.
    AcquireSRWLockShared(&lock_);
    SharedImage* image = image_;
    if (image != nullptr) image->AddRef();
    ReleaseSRWLockShared(&lock_);
    return image;
  }

  ModuleReference module_;
  LONG references_ = 1;
  SRWLOCK lock_ = SRWLOCK_INIT;
  // Null until Initialize succeeds, and never changed after that.
  SharedImage* image_ = nullptr;
};

class ClassFactory final : public IClassFactory {
 public:
  ClassFactory() = default;
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) Destroy(this);
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Decoder* decoder = Create<Decoder>();
    if (decoder == nullptr) return E_OUTOFMEMORY;
    // The new decoder starts at 1, and QueryInterface adds the caller's reference. Release then
    // drops the creation one: on success the count goes 1, 2, 1; for an unknown iid it goes 1, 1,
    // 0 and the decoder is destroyed.
    const HRESULT result = decoder->QueryInterface(iid, out);
    decoder->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // Uses the same counter as ModuleReference, so a server lock also keeps CanUnload false.
    if (lock) {
      InterlockedIncrement(&g_module_references);
    } else {
      InterlockedDecrement(&g_module_references);
    }
    return S_OK;
  }

 private:
  friend void Destroy<ClassFactory>(ClassFactory*);
  ~ClassFactory() = default;
  ModuleReference module_;
  LONG references_ = 1;
};

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only the decoder's CLSID is served. The factory's count follows the same 1, 2, 1 pattern as in
  // CreateInstance.
  if (clsid != kDecoderClsid) return CLASS_E_CLASSNOTAVAILABLE;
  ClassFactory* factory = Create<ClassFactory>();
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, out);
  factory->Release();
  return result;
}

// The exchange swaps 0 for 0 and returns the old value. This reads the counter atomically without
// changing it.
bool CanUnload() { return InterlockedCompareExchange(&g_module_references, 0, 0) == 0; }

}  // namespace vorn_wic
