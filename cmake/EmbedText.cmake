# embed_text(<out-var> <text file> <symbol>): generates a source file in the build tree that holds
# the text file as one read-only constant `extern const char ostrel::<symbol>[]`, rebuilt when the
# text changes. The text itself never enters the source tree.
function(embed_text out_var text_file symbol)
  if(NOT EXISTS "${text_file}")
    message(FATAL_ERROR "Text to embed not found: ${text_file}")
  endif()
  set(generated ${CMAKE_BINARY_DIR}/generated/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${text_file} -DOUTPUT=${generated} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    DEPENDS ${text_file} ${CMAKE_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    COMMENT "Embedding ${text_file}"
    VERBATIM)
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()
