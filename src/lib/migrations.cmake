# The schema migrations have one source, a file per migration under
# src/lib/migrations; the host's table and the page's module are both
# generated from it, so a changed file rebuilds both.
include_guard(GLOBAL)

# Writes the migrations to `output` as the generator's `kind`: cpp or js.
function(kelm_generate_migrations kind output)
  set(folder ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/migrations)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gen_migrations.py)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.sql)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${PYTHON3} -B ${generator} ${kind} ${folder} ${output}
    DEPENDS ${sources} ${generator}
    COMMENT "Generating the migration list (${kind})"
    VERBATIM)
endfunction()
