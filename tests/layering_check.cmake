# The layers below the windows include nothing above them: the frame and log
# codecs, the stream and the views on it know nothing of the main window, its
# serial link and protocol, or the window-class stand-in (platform/cwnd.h,
# controls, dialogs). Fails naming each include that goes up.
#   cmake -DSOURCE=<project root> -P layering_check.cmake
set(below frame dbc kcd record stream monitor trace plot offline signaledit txlist)
set(above "app/" "serial/" "protocol/" "table/" "send/" "dialogs/" "res/"
          "platform/cwnd.h" "platform/controls.h" "platform/afx.h" "platform/dlgtemplate.h" "platform/msgbox.h")
set(found "")
foreach(dir ${below})
  file(GLOB files "${SOURCE}/${dir}/*.h" "${SOURCE}/${dir}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^#include \"")
    foreach(line ${includes})
      foreach(up ${above})
        string(FIND "${line}" "#include \"${up}" at)
        if(at EQUAL 0)
          file(RELATIVE_PATH rel "${SOURCE}" "${file}")
          string(APPEND found "\n  ${rel}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that go up from below the windows:${found}")
endif()
