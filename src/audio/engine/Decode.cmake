set(ENGINE_DECODE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DecodeStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FfmpegDecodeStream.cpp ${CMAKE_CURRENT_LIST_DIR}/FfmpegDecodeStream.h
  ${CMAKE_CURRENT_LIST_DIR}/FfmpegInput.cpp ${CMAKE_CURRENT_LIST_DIR}/FfmpegInput.h
  ${CMAKE_CURRENT_LIST_DIR}/FfmpegDecodeLength.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FfmpegDecodeSeek.cpp ${CMAKE_CURRENT_LIST_DIR}/FfmpegPackets.h
  ${CMAKE_CURRENT_LIST_DIR}/FfmpegSeekIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacketIndex.cpp ${CMAKE_CURRENT_LIST_DIR}/PacketIndex.h
  ${CMAKE_CURRENT_LIST_DIR}/FfmpegMp3Header.cpp ${CMAKE_CURRENT_LIST_DIR}/FfmpegMp3Header.h
  ${CMAKE_CURRENT_LIST_DIR}/VorbisDecodeStream.cpp ${CMAKE_CURRENT_LIST_DIR}/VorbisDecodeStream.h
)
