# Debian's hardening flags (dpkg-buildflags with hardening=+all) for every
# Linux target: format checks, fortified libc calls, strong stack
# protection, and a read-only relocation table resolved at load time.
# Fortify needs the optimiser, so a Debug build goes without it.

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
