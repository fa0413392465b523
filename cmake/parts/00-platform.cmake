# Platform layer: the Windows implementation is the real thing; the portable one exists so
# that the core can be built and tested natively.
if(TALVO_WINDOWS)
  file(GLOB TALVO_PLATFORM_SOURCES CONFIGURE_DEPENDS ${TALVO_SOURCE}/platform/win32/*.cpp)
else()
  file(GLOB TALVO_PLATFORM_SOURCES CONFIGURE_DEPENDS ${TALVO_SOURCE}/platform/portable/*.cpp)
endif()
# Pieces shared by both implementations.
file(GLOB TALVO_PLATFORM_COMMON CONFIGURE_DEPENDS ${TALVO_SOURCE}/platform/*.cpp)
talvo_portable_library(talvo_platform SOURCES ${TALVO_PLATFORM_SOURCES} ${TALVO_PLATFORM_COMMON})
if(TALVO_WINDOWS)
  target_link_libraries(talvo_platform PUBLIC ws2_32 iphlpapi shell32 user32 advapi32 crypt32 bcrypt)
else()
  target_link_libraries(talvo_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endif()
