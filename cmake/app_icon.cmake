# The application mark: one SVG in packaging/linux/, rendered at build time to
# the PNGs that the package installs and that the client compiles in as its
# window icon. packaging/linux/ holds the rendering rule.
set(IVZ_APP_ID "be.varnholt.erp.preprod")
set(IVZ_APP_ICON_SVG "${PROJECT_SOURCE_DIR}/packaging/linux/${IVZ_APP_ID}.svg")
set(IVZ_APP_ICON_SIZES 32 48 64 128 256 512)
# The window icon list stops at 128 px: GTK's X11 backend leaves a 256 px image
# out of the window's icon property (seen with xprop), so it would only cost size.
set(IVZ_WINDOW_ICON_SIZES 32 48 64 128)
set(IVZ_APP_ICON_DIR "${PROJECT_BINARY_DIR}/packaging/linux/icons")
# The rendering of SIZE is ${IVZ_APP_ICON_DIR}/SIZExSIZE/${IVZ_APP_ID}.png.
function(ivz_app_icon_png size out)
  set(${out} "${IVZ_APP_ICON_DIR}/${size}x${size}/${IVZ_APP_ID}.png" PARENT_SCOPE)
endfunction()

# The target app_icon_pngs: every size rendered with rsvg-convert on the build
# machine (both builds compile the window icon in from them).
function(ivz_render_app_icon)
  find_program(IVZ_RSVG_CONVERT rsvg-convert REQUIRED)
  set(app_icon_pngs "")
  foreach(size IN LISTS IVZ_APP_ICON_SIZES)
    ivz_app_icon_png(${size} png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${IVZ_APP_ICON_DIR}/${size}x${size}
      COMMAND ${IVZ_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${IVZ_APP_ICON_SVG}
      DEPENDS ${IVZ_APP_ICON_SVG}
      COMMENT "Rendering the application mark at ${size} px"
      VERBATIM)
    list(APPEND app_icon_pngs ${png})
  endforeach()
  add_custom_target(app_icon_pngs ALL DEPENDS ${app_icon_pngs})
endfunction()
