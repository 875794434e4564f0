// The abstract video encoder and decoder, their factories and the encoder table.
#pragma once
#include "video_types.h"

class CVideoDecoder {
 public:
  virtual ~CVideoDecoder() = default;
  // 1 when a picture was produced into frame.output.
  virtual int Decompress(VIDEO_CODE_FRAME& frame) = 0;
  virtual void Stop() = 0;
  // 1 when ready to produce pictures in `output`'s format.
  virtual int StartDecompress(const VIDEO_BITMAP_FORMAT& output) = 0;
  int GetType() const { return m_type; }
  void SetType(int type) { m_type = type; }

 private:
  int m_type = 255;
};

class CVideoEncoder {
 public:
  virtual ~CVideoEncoder() = default;
  // 1 when the picture was coded (the output may still be empty).
  virtual int Compress(VIDEO_CODE_FRAME& frame) = 0;
  virtual void Stop() = 0;
  // 1 when ready to code planar I420 pictures of `input`'s size.
  virtual int StartCompress(const BITMAPINFOHEADER& input, const VIDEO_ENC_PARAM& param) = 0;
  // Codes the next picture as a key picture; quantiser above 0: at that quantiser (bounded to the
  // codec's range), else at the encoder's own choice.
  virtual void ForceKeyFrame(int quantiser) = 0;
  // The quantiser of the last coded picture (0 when unknown).
  virtual int GetLastQuantiser() const = 0;
  int GetType() const { return m_type; }
  void SetType(int type) { m_type = type; }

 private:
  int m_type = 255;
};

struct EncoderTableEntry {
  DWORD codecId;
  char name[64];
};
extern const EncoderTableEntry EncoderTable[2];

int GetEncoderCount();
// 1 with the entry's codec id, 0 for an index outside 0..1.
int GetEncoderType(int index, DWORD& codecId);

// A started encoder or null (unknown codec, or a start that failed, which is logged).
CVideoEncoder* CreateVideoEncoder(int codecId, const BITMAPINFOHEADER& input, const VIDEO_ENC_PARAM& param);
// A started decoder or null (unknown codec is logged with its id).
CVideoDecoder* CreateVideoDecoder(int codecId, const VIDEO_BITMAP_FORMAT& output);
// Decompress's result, 0 for a null decoder.
int DecodeFrame(CVideoDecoder* decoder, VIDEO_CODE_FRAME& frame);
// Stops and deletes the decoder and clears the pointer; a null pointer is left alone.
void DestroyVideoDecoder(CVideoDecoder*& decoder);
void DestroyVideoEncoder(CVideoEncoder*& encoder);
