-- Run by ardour7-lua: a session on Ardour's Dummy backend with one MIDI track holding Tessolark in
-- the format TESSOLARK_PLUGIN_TYPE (VST3 or LV2), made as Ardour makes a new track (strict I/O),
-- fed by the "Tessolark MPE Test Notes" generator. Prints what Ardour found, the instrument's audio
-- outputs and the loudest level of the master bus while the session rolls.

local type = os.getenv ("TESSOLARK_PLUGIN_TYPE") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (os.getenv ("TESSOLARK_SESSION_DIR"), "tessolark", 48000), "no session")

local id = nil
for plugin in ARDOUR.LuaAPI.list_plugins ():iter () do
	if plugin.name == "Tessolark" and plugin.type == type then id = plugin.unique_id end
end
assert (id, "Ardour did not find Tessolark as " .. os.getenv ("TESSOLARK_PLUGIN_TYPE"))
print ("FOUND", id)

local info = ARDOUR.LuaAPI.new_plugin_info (id, type)
assert (not info:isnil (), "Ardour cannot use the plug-in " .. id)

local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
	true, info, nil, nil, 1, "Tessolark", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local instrument = track:the_instrument ()
assert (not instrument:isnil (), "the track has no instrument")
print ("INSTRUMENT_AUDIO_OUTPUTS", instrument:output_streams ():n_audio ())

local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Tessolark MPE Test Notes")
assert (not generator:isnil (), "no generator")
track:add_processor_by_index (generator, 0, nil, true)

Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local loudest = -math.huge
for _ = 1, 40 do
	ARDOUR.LuaAPI.usleep (100000)
	local meter = Session:master_out ():peak_meter ()
	for channel = 0, 1 do
		loudest = math.max (loudest, meter:meter_level (channel, ARDOUR.MeterType.MeterPeak))
	end
end
print ("MASTER_PEAK_DB", loudest)

Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
close_session ()
