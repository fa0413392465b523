# Identity and language selection under Wine, with stand-in language libraries for the test source.
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  foreach(lang ENU DEU LOC)
    # Its texts name the library they come from.
    set(rc ${CMAKE_BINARY_DIR}/generated/test_lang_${lang}.rc)
    file(WRITE ${rc} "STRINGTABLE\nBEGIN\n  2 \"Maker ${lang}\"\n  3 \"Family ${lang}\"\n  4 \"Caption ${lang}\"\nEND\n")
    add_library(talvo_spine_lang_${lang} SHARED ${CMAKE_SOURCE_DIR}/tests/win/identity/test_lang.cpp ${rc})
    set_target_properties(talvo_spine_lang_${lang} PROPERTIES PREFIX "" OUTPUT_NAME talvo-spine${lang})
  endforeach()

  talvo_test(test_identity_wine WINDOWS_ONLY
    SOURCES ${CMAKE_SOURCE_DIR}/tests/win/identity/identity_test.cpp
    LIBS shell32 user32
    ENV TALVO_WINE_LOCALE=en_US.UTF-8
    ARGS --gtest_filter=*English_*)
  if(TALVO_RUN_TESTS)
    # The same program in a German session: only the German cases.
    add_test(NAME test_identity_wine_german COMMAND test_identity_wine --gtest_filter=*German_*
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(test_identity_wine_german PROPERTIES
      ENVIRONMENT "TALVO_WINE_LOCALE=de_DE.UTF-8;TALVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" TIMEOUT 300)
  endif()
  add_dependencies(test_identity_wine talvo_spine_source test_dsm talvo_spine_lang_ENU talvo_spine_lang_DEU
                   talvo_spine_lang_LOC)
endif()
