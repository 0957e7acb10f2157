# The layers see only the headers of the layers below them. Each source folder's headers are
# included as "<layer>/<header>"; instead of the whole src/ folder, a target gets a folder of
# its own in the build tree that holds one link, <root>/<layer> -> src/<layer>, per layer it may
# use.

# Sets ${out_var} to an include folder that exposes src/<layer> as "<layer>/...".
function(trelkit_layer_include_dir out_var layer)
  set(root "${PROJECT_BINARY_DIR}/layers/${layer}")
  if(NOT IS_SYMLINK "${root}/${layer}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${layer}" "${root}/${layer}" SYMBOLIC)
  endif()
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()
