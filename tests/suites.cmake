# One line per suite.
quillmote_test(test_serialdevice LIBS quillmote_sysio SOURCES serialdevice_test.cpp)
quillmote_test(test_sim LIBS quillmote_sim SOURCES sim_test.cpp)
quillmote_test(test_pure LIBS quillmote_core SOURCES hextoint_placement_test.cpp)
quillmote_test(test_mainwindow LIBS quillmote_core Qt6::Test SOURCES mainwindow_test.cpp windowfixture.h)
quillmote_test(test_protocol LIBS quillmote_core quillmote_sim Qt6::Test SOURCES protocol_e2e_test.cpp windowfixture.h)
quillmote_test(test_dialogs LIBS quillmote_core quillmote_sim Qt6::Test SOURCES dialogs_test.cpp windowfixture.h)
quillmote_test(test_serialcom LIBS quillmote_core quillmote_sim Qt6::Test SOURCES serialcom_test.cpp windowfixture.h)
quillmote_test(test_faults LIBS quillmote_core quillmote_sim Qt6::Test SOURCES faults_test.cpp windowfixture.h)
