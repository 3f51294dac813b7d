# Runs at install time (cmake --install, CPack, rpmbuild), once the prefix is
# final: writes the profile.d loader with the path of the installed hook files
# and installs it where login and interactive shells of the system read it.
# Set by the install rule: NOLU_PROFILE_TEMPLATE, NOLU_PROFILE_WORK_DIR,
# NOLU_PROFILE_NAME, NOLU_DATADIR and NOLU_SYSCONFDIR (as GNUInstallDirs has
# them, relative to the prefix unless given as absolute paths).

if(IS_ABSOLUTE "${NOLU_DATADIR}")
  set(NOLU_HOOK_DIR "${NOLU_DATADIR}/nolu-agent")
else()
  set(NOLU_HOOK_DIR "${CMAKE_INSTALL_PREFIX}/${NOLU_DATADIR}/nolu-agent")
endif()

# GNUInstallDirs' rule, applied to the prefix in use now rather than the one
# configured: the system prefix keeps its configuration in /etc, and /opt/X
# in /etc/opt/X.
if(IS_ABSOLUTE "${NOLU_SYSCONFDIR}")
  set(nolu_sysconfdir "${NOLU_SYSCONFDIR}")
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(nolu_sysconfdir "/etc")
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/opt/.")
  string(REGEX REPLACE "/$" "" nolu_opt "${CMAKE_INSTALL_PREFIX}")
  set(nolu_sysconfdir "/etc${nolu_opt}")
else()
  set(nolu_sysconfdir "${CMAKE_INSTALL_PREFIX}/${NOLU_SYSCONFDIR}")
endif()

# One work file per destination, so that installs into different places from
# the same build tree do not write the same file.
string(MD5 nolu_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(nolu_loader "${NOLU_PROFILE_WORK_DIR}/${nolu_key}/${NOLU_PROFILE_NAME}")
configure_file("${NOLU_PROFILE_TEMPLATE}" "${nolu_loader}" @ONLY)
file(INSTALL DESTINATION "${nolu_sysconfdir}/profile.d" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${nolu_loader}")
