# The explorer's transfers: the transfer commands' name pairs, the in-process runner with its copy
# dialog, and the edit round trip with the built-in file editor. The explorer window links it.
if(NOT TARGET Qsci::Qsci)
  find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)
  add_library(Qsci::Qsci UNKNOWN IMPORTED)
  set_target_properties(Qsci::Qsci PROPERTIES IMPORTED_LOCATION ${QSCINTILLA_LIBRARY})
endif()

add_library(quil_desktop_explorer_transfers STATIC
  CopyFormU.cpp
  EditRoundTrip.cpp
  EditTexts.cpp
  ExplorerTransfers.cpp
  KeptEdits.cpp
  KeptEditsForm.cpp
  LocalEntries.cpp
  FileEditorU.cpp
  RemoteFileProbe.cpp
  RemoteNames.cpp
  TransferCommands.cpp
)
target_include_directories(quil_desktop_explorer_transfers PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quil_desktop_explorer_transfers PUBLIC quil_desktop_shell quil_desktop_settings quil_runner
  quil_settings quil_profiles quil_platform Qt6::Widgets Qsci::Qsci)

quil_add_gui_test(NAME explorer_transfer_commands_tests
  SOURCES tests/TransferCommandsTest.cpp
  LIBS quil_desktop_explorer_transfers)
quil_add_gui_test(NAME explorer_transfers_tests
  SOURCES tests/ExplorerTransfersTest.cpp tests/FileEditorTest.cpp
  LIBS quil_desktop_explorer_transfers quil_resources
  LABELS integration LONG)  # about 210 s in a whole ctest run on a busy eight-core machine (load 20)

target_sources(quillbeck_screenshots PRIVATE ${CMAKE_CURRENT_LIST_DIR}/screenshots/TransferScreenshots.cpp)
target_link_libraries(quillbeck_screenshots PRIVATE quil_desktop_explorer_transfers)
