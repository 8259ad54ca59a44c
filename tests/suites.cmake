# One line per suite.
quillmote_test(test_serialdevice LIBS quillmote_sysio SOURCES serialdevice_test.cpp)
quillmote_test(test_sim LIBS quillmote_sim SOURCES sim_test.cpp)
