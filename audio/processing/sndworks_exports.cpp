/*
 * Turns the flat C interface of the library into calls on C++ processer and source group objects.
 * A Create call allocates an object and returns it as an untyped handle, later calls cast the
 * handle back and forward to the object, and Destroy deletes it and clears the caller's variable.
 * A null handle makes a call do nothing or return 0. The format queries need no handle and work
 * from the codec layer's formats. The coders are registered by a constructor that runs while the
 * library loads, before a caller can create anything.
 */
#include <cstring>
#include <new>

#include "audio_processer.h"
#include "audio_source_group.h"
#include "codec_format.h"
#include "sndworks.h"
#include "sndworks_glue.h"
#include "sndworks_log.h"

namespace {

// Library load: the codec plug-ins register and the log writer starts (debugger output, level 0,
// so the level-1 greeting is filtered out).
__attribute__((constructor)) void SndworksLoad() {
  RegisterBuiltInCoders();
  SndworksLog().Log(1, "<DllMain>,Loaded sndworks.dll\n");
}

// The cast cannot check the type, so the handle must come from the matching Create call and must
// not have been destroyed; a source group handle passed here would be used as a processer.
AudioProcesser* P(void* h) { return static_cast<AudioProcesser*>(h); }
AudioSourceGroup* G(void* h) { return static_cast<AudioSourceGroup*>(h); }

}  // namespace

// The definitions here carry no export macro: C linkage and visibility come from the declarations
// in sndworks.h, which therefore has to be included first.
void AUDIO_MIX_16(short* dst, short* src, int count) {
  if (dst && src && count > 0) AUDIO_MIX_16_Impl(dst, src, count);
}

void AUDIO_MIX_8(unsigned char* dst, unsigned char* src, int count) {
  if (dst && src && count > 0) AUDIO_MIX_8_Impl(dst, src, count);
}

unsigned int ZQAudio_GetEncodeBlockSize(unsigned char formatId) {
  const AudioCodecFormat* f = FindCodecFormat(formatId);
  return f ? f->pcmBytes : 0;
}

unsigned char ZQAudio_GetEncodeFormatCount(unsigned char) { return static_cast<unsigned char>(GetOfferedFormatCount()); }

int ZQAudio_GetEncodeFormatIn(unsigned char formatId, tWAVEFORMATEX& out) {
  const AudioCodecFormat* f = FindCodecFormat(formatId);
  if (!f) return 0;
  out = PcmFormatOf(*f);
  return 1;
}

unsigned int ZQAudio_GetEncodeFormatName(unsigned char index, unsigned char& formatId, char* buffer, unsigned int size,
                                         unsigned char) {
  const AudioCodecFormat* f = GetOfferedFormat(index);
  if (!f) return 0;
  // Set before the buffer is checked, so a caller can pass a null buffer to learn just the id
  // behind an index.
  formatId = f->formatId;
  const unsigned int len = static_cast<unsigned int>(std::strlen(f->name));
  // The terminator needs a byte of its own: a name of 10 characters needs a size of at least 11. A
  // name that does not fit is refused, not cut short.
  if (!buffer || size <= len) return 0;
  std::memcpy(buffer, f->name, len + 1);
  return len;
}

void* ZQAudio_Processer_Create(const tWAVEFORMATEX& captureFormat) {
  // The nothrow form reports lack of memory for the object as null instead of throwing across the
  // C interface.
  auto* p = new (std::nothrow) AudioProcesser();
  if (!p) return nullptr;
  p->Init(captureFormat);
  return p;
}

void ZQAudio_Processer_Destroy(void*& handle) {
  // Deleting null does nothing, so a second call through the same variable has no effect.
  delete P(handle);
  handle = nullptr;
}

int ZQAudio_Processer_GetParam(void* handle, int id, void* out) {
  if (!handle || !out) return 0;
  int v = 0;
  const int r = P(handle)->GetParam(id, v);
  // Copied as bytes because out is untyped and may not be aligned for an int. On failure the
  // caller's memory keeps its old value.
  if (r) std::memcpy(out, &v, sizeof(v));
  return r;
}

int ZQAudio_Processer_Process(void* handle, AUDIO_STREAM_HEAD& head) { return handle ? P(handle)->Process(head) : 0; }

int ZQAudio_Processer_SetParam(void* handle, int id, void* value) {
  if (!handle || !value) return 0;
  int v;
  std::memcpy(&v, value, sizeof(v));
  return P(handle)->SetParam(id, v);
}

int ZQAudio_SourceGroup_AddSource(void* handle, uint32_t sourceId) { return handle ? G(handle)->AddSource(sourceId) : 0; }

void* ZQAudio_SourceGroup_Create(int sampleRate) {
  auto* g = new (std::nothrow) AudioSourceGroup();
  if (!g) return nullptr;
  if (!g->Create(sampleRate)) {
    SndworksLog().Print("ZQAudio_SourceGroup_Create: unsupported rate %d\n", sampleRate);
    // A group that failed to set up never reaches the caller, so it has to be freed here.
    delete g;
    return nullptr;
  }
  return g;
}

void ZQAudio_SourceGroup_Destroy(void*& handle) {
  delete G(handle);
  handle = nullptr;
}

void ZQAudio_SourceGroup_EnableCalEnergy(void* handle, int on) {
  if (handle) G(handle)->EnableEnergy(on);
}

void ZQAudio_SourceGroup_EnableLocal(void* handle, int on) {
  if (handle) G(handle)->EnableLocal(on);
}

void ZQAudio_SourceGroup_EnableSourceCalEnergy(void* handle, uint32_t sourceId, int on) {
  if (handle) G(handle)->EnableSourceEnergy(sourceId, on);
}

int ZQAudio_SourceGroup_GetEnergy(void* handle) { return handle ? G(handle)->GetEnergy() : 0; }

int ZQAudio_SourceGroup_GetNetState(void*& handle, uint32_t sourceId, FEC_NET_STATE* out, char* text) {
  // The handle arrives by reference, unlike in the other queries, but it is only read here and not
  // changed.
  return handle ? G(handle)->GetNetState(sourceId, out, text) : 0;
}

int ZQAudio_SourceGroup_GetSourceEnergy(void* handle, uint32_t sourceId) {
  return handle ? G(handle)->GetSourceEnergy(sourceId) : 0;
}

int ZQAudio_SourceGroup_GetSourceVolume(void* handle, uint32_t sourceId) {
  return handle ? G(handle)->GetSourceVolume(sourceId) : 0;
}

unsigned int ZQAudio_SourceGroup_ReadData(void* handle, unsigned char* buffer, unsigned int bytes) {
  return handle ? G(handle)->ReadData(buffer, bytes) : 0;
}

int ZQAudio_SourceGroup_RemoveSource(void* handle, uint32_t sourceId) {
  return handle ? G(handle)->RemoveSource(sourceId) : 0;
}

void ZQAudio_SourceGroup_SetSourceVolume(void* handle, uint32_t sourceId, int volume) {
  if (handle) G(handle)->SetSourceVolume(sourceId, volume);
}

int ZQAudio_SourceGroup_SourceIsExist(void* handle, uint32_t sourceId) {
  return handle ? G(handle)->SourceIsExist(sourceId) : 0;
}

int ZQAudio_SourceGroup_WriteSource(void* handle, uint32_t sourceId, uint32_t sequence, unsigned char* payload,
                                    unsigned int length) {
  return handle ? G(handle)->WriteSource(sourceId, sequence, payload, length) : 0;
}
