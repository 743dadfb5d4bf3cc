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
