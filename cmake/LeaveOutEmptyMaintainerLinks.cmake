# Run after the framework writes the LV2 bundle's Turtle: the framework writes the maker's homepage
# and e-mail as links even when the plug-in has none, and an empty link names the bundle's own
# file. Those two lines are left out instead.
#   cmake -DTTL=path/to/dsp.ttl -P LeaveOutEmptyMaintainerLinks.cmake
file(READ "${TTL}" turtle)
string(REGEX REPLACE "[\t ]*foaf:(homepage|mbox) <> ;\n" "" turtle "${turtle}")
file(WRITE "${TTL}" "${turtle}")
