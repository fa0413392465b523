// Strip state of a memory transfer: which rows of the current image go into which buffer.
#pragma once
#include <cstdint>

#include "device/image_description.h"
#include "twain/twain.h"

struct MemXferState {
  TW_IMAGEMEMXFER* target = nullptr;  // the application's structure of the current call
  ImageDescription image;             // taken at the first buffer of the image
  uint8_t* buffer = nullptr;          // the application's buffer (locked if it is a handle)
  uint32_t rowsThisBuffer = 0;
  uint32_t rowsWritten = 0;
  uint32_t bufferLength = 0;
  uint32_t bytesPerRow = 0;
  uint32_t columns = 0;
  uint32_t xOffset = 0;
  uint32_t rowsDone = 0;
};
