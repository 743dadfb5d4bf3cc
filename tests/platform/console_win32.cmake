# Console text and keys on Windows: the key decoding and text conversion tests, and a small
# program whose output and input a script checks on a pipe and, under the emulator, on a
# terminal.
ost_add_gtest(NAME console_keyboard_win32_test SOURCES console_keyboard_win32_test.cpp
              LIBS ost_platform)
if(TARGET console_keyboard_win32_test)
  target_include_directories(console_keyboard_win32_test
                             PRIVATE ${CMAKE_SOURCE_DIR}/platform/win32)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    foreach(mode Pipe Terminal)
      string(TOLOWER ${mode} mode_argument)
      add_test(NAME ConsoleText.On${mode}
               COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/console_text_check.sh ${mode_argument}
                       ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:console_probe>
                       $<TARGET_FILE:ostmem>)
      set_tests_properties(ConsoleText.On${mode} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
    endforeach()
  endif()
endif()

# A real Ctrl+C delivered to a download under way: a program starts the download through
# the virtual console on its own console and sends the event; a script gives it that console
# on a terminal under the emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR AND TARGET ostram)
  add_executable(console_event_driver console_event_driver.cpp)
  target_link_libraries(console_event_driver PRIVATE ost_test_support ost_warnings)
  set_target_properties(console_event_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                        ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ConsoleEvent.CtrlCDuringADownload
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/console_event_check.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:console_event_driver>
                   $<TARGET_FILE:vconsole>)
  # Labelled: under the emulator the tool, ended from its event handler's thread while its
  # main thread polls the console, has been seen to hang for good inside the emulator (once in
  # a full run on a loaded machine; never in 22 runs alone), so the default test run leaves
  # it out. Run it with
  # `ctest --test-dir build-win64 -L console-event`.
  set_tests_properties(ConsoleEvent.CtrlCDuringADownload PROPERTIES SKIP_RETURN_CODE 77
                       TIMEOUT 900 LABELS console-event)
endif()
