# Scanner simulator (tools/scanner-sim), the page fixtures it delivers, and the request templates.
# The simulator and the fixture generator are Python 3 with the standard library, run with Debian's
# interpreter; the fixtures are encoded with the libtiff and libjpeg-turbo tools.
set(TALVO_PYTHON /usr/bin/python3)
set(TALVO_SIM_PAGES ${CMAKE_BINARY_DIR}/fixtures/pages)
set(TALVO_SIM_DIR ${CMAKE_SOURCE_DIR}/tools/scanner-sim)

if(NOT TALVO_FUZZ)
  # The request templates lie beside the data source.
  file(GLOB TALVO_REQUEST_TEMPLATES ${CMAKE_SOURCE_DIR}/resources/templates/*.xml)
  foreach(tpl ${TALVO_REQUEST_TEMPLATES})
    get_filename_component(tpl_name ${tpl} NAME)
    configure_file(${tpl} ${CMAKE_BINARY_DIR}/bin/${tpl_name} COPYONLY)
  endforeach()
endif()

# Page fixtures for the builds that run the simulator (native tests, Windows end-to-end tests).
if(TALVO_RUN_TESTS AND NOT TALVO_FUZZ AND NOT TALVO_SANITIZE)
  add_custom_command(
    OUTPUT ${TALVO_SIM_PAGES}/pages.json
    COMMAND ${TALVO_PYTHON} ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py --out ${TALVO_SIM_PAGES}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py
    COMMENT "Generating scanned-page fixtures in ${TALVO_SIM_PAGES}"
    VERBATIM)
  add_custom_target(scanner_sim_pages ALL DEPENDS ${TALVO_SIM_PAGES}/pages.json)
endif()

# The simulator's own tests and the template tests (Python unittest), natively.
if(TALVO_RUN_TESTS AND NOT TALVO_WINDOWS AND NOT TALVO_FUZZ AND NOT TALVO_SANITIZE)
  set(sim_env "TALVO_SIM_PAGES=${TALVO_SIM_PAGES}" "PYTHONDONTWRITEBYTECODE=1")
  foreach(t soap jobtemplate share_delivery ftp_delivery faults)
    add_test(NAME scanner_sim_${t}
             COMMAND ${TALVO_PYTHON} -m unittest -v test_${t}
             WORKING_DIRECTORY ${TALVO_SIM_DIR}/tests)
    set_tests_properties(scanner_sim_${t} PROPERTIES ENVIRONMENT "${sim_env}" TIMEOUT 120)
  endforeach()
  add_test(NAME request_templates
           COMMAND ${TALVO_PYTHON} -m unittest -v test_templates
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/unit/resources)
  set_tests_properties(request_templates PROPERTIES ENVIRONMENT "${sim_env}" TIMEOUT 60)
endif()
