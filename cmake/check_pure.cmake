# Fails when a pure library's source or header includes an OpenGL, GLFW or OpenAL header.
string(REPLACE "," ";" FILES "${FILES}")
foreach(file ${FILES})
  if(NOT IS_ABSOLUTE ${file})
    set(file ${DIR}/${file})
  endif()
  file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](GL|GLFW|AL|glad)/")
  if(hits)
    message(FATAL_ERROR "${NAME} is pure logic but ${file} includes ${hits}: "
                        "move the drawing or sound part into a PLATFORM library")
  endif()
endforeach()
file(TOUCH ${STAMP})
