# The Windows Installer package of each Windows build (installer/, built with Debian's wixl and
# msitools): build/<b>/installer/TalvoDocumentScan-<version>-x64.msi (win64) or -x86.msi (win32).
# It installs the data source, its language libraries, the request templates and the configuration
# program into <Windows>\twain_64\talvo or <Windows>\twain_32\talvo, the unit copies asked for with
# UNITS, a start menu entry for the configuration program and an entry in the installed programs.
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  find_program(TALVO_WIXL wixl)
  find_program(TALVO_MSIBUILD msibuild)
  find_program(TALVO_MSIINFO msiinfo)
  if(NOT TALVO_WIXL OR NOT TALVO_MSIBUILD OR NOT TALVO_MSIINFO)
    message(FATAL_ERROR "The installer needs wixl, msibuild and msiinfo (Debian's wixl and msitools): "
                        "run tools/setup-deps.sh")
  endif()

  # TALVO_PRODUCT_VERSION (cmake/parts/01-version.cmake) is the version of the package and of the
  # version resources of the files it installs.

  if(TALVO_WIN_ARCH STREQUAL "win64")
    set(TALVO_MSI_ARCH x64)
  else()
    set(TALVO_MSI_ARCH x86)
  endif()
  set(TALVO_INSTALLER_DIR ${CMAKE_BINARY_DIR}/installer)
  set(TALVO_MSI ${TALVO_INSTALLER_DIR}/TalvoDocumentScan-${TALVO_PRODUCT_VERSION}-${TALVO_MSI_ARCH}.msi)
  set(installer_bin ${CMAKE_BINARY_DIR}/bin)
  set(installer_inputs
    ${installer_bin}/pelvorENU.dll ${installer_bin}/pelvorDEU.dll ${installer_bin}/pelvorLOC.dll
    ${TALVO_REQUEST_TEMPLATES}
    ${CMAKE_BINARY_DIR}/resources/icons/icons.stamp
    ${CMAKE_SOURCE_DIR}/installer/build_msi.py
    ${CMAKE_SOURCE_DIR}/installer/talvo.wxs)
  set(installer_icon ${CMAKE_BINARY_DIR}/resources/icons/configuration.ico)
  add_custom_command(OUTPUT ${TALVO_MSI}
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/installer/build_msi.py --arch ${TALVO_MSI_ARCH}
            --version ${TALVO_PRODUCT_VERSION} --bin ${installer_bin} --icon ${installer_icon} --strip ${CMAKE_STRIP}
            --work ${TALVO_INSTALLER_DIR}/work --out ${TALVO_MSI}
    # pelvor and TalvoTwainConfig: the package is made again whenever either is linked again.
    DEPENDS pelvor TalvoTwainConfig language_libraries ${installer_inputs}
    COMMENT "Building the Windows Installer package ${TALVO_MSI}"
    VERBATIM)
  add_custom_target(installer ALL DEPENDS ${TALVO_MSI})

  # ---- Tests -----------------------------------------------------------------------------------
  # The package's tables (both builds; the 32-bit package cannot be run here).
  add_test(NAME installer_tables
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/installer/package_tables_test.py
                   --package ${TALVO_MSI} --arch ${TALVO_MSI_ARCH} --version ${TALVO_PRODUCT_VERSION}
                   --stage ${TALVO_INSTALLER_DIR}/work/stage --source ${CMAKE_SOURCE_DIR})
  set_tests_properties(installer_tables PROPERTIES TIMEOUT 120 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")

  # Installation, use, upgrade and removal under wine64 in a prefix of its own (with its own home
  # folder, so its desktop and diagnostic log are its own).
  if(TALVO_RUN_TESTS)
    # Starts the configuration program from its start menu entry and closes its dialog.
    add_executable(start_program ${CMAKE_SOURCE_DIR}/tests/win/installer/start_program.cpp)
    set_target_properties(start_program PROPERTIES OUTPUT_NAME start-program)
    target_link_libraries(start_program PRIVATE ole32 uuid user32)
    # Takes the place of netsh.exe in the test's prefix and records the firewall commands.
    add_executable(netsh_standin ${CMAKE_SOURCE_DIR}/tests/win/installer/netsh_standin.cpp)
    set_target_properties(netsh_standin PROPERTIES OUTPUT_NAME netsh-standin)
    add_test(NAME installer_wine
             COMMAND xvfb-run -a /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/installer/installer_e2e.py
                     --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --package ${TALVO_MSI}
                     --stage ${TALVO_INSTALLER_DIR}/work/stage --version ${TALVO_PRODUCT_VERSION}
                     --pages ${TALVO_SIM_PAGES} --icon ${installer_icon} --strip ${CMAKE_STRIP}
                     --arch ${TALVO_MSI_ARCH} --netsh $<TARGET_FILE:netsh_standin>)
    set_tests_properties(installer_wine PROPERTIES TIMEOUT 600 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
  endif()
endif()
