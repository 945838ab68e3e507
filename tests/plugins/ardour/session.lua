-- Run by luasession (Ardour 7's headless Lua session) on Ardour's Dummy backend, one step per run:
--   TESSOLARK_STEP=make    a new session in TESSOLARK_SESSION_DIR with one MIDI track holding
--                          Tessolark in the format TESSOLARK_PLUGIN_TYPE (VST3 or LV2), made as
--                          Ardour makes a new track (strict I/O), fed by the generator named in
--                          TESSOLARK_GENERATOR (default: "Tessolark MPE Test Notes"), in a song
--                          whose tempo map TESSOLARK_TEMPO_MAP gives as QUARTER_NOTE:BPM,...
--                          (default: Ardour's own); prints what Ardour found and the instrument's
--                          audio outputs, and saves the session
--   TESSOLARK_STEP=export  loads that session and exports TESSOLARK_EXPORT_SECONDS of it, from
--                          TESSOLARK_EXPORT_FROM seconds (default 0: a start there is a
--                          relocation), as 32-bit float, to TESSOLARK_EXPORT_FOLDER/take.wav
--   TESSOLARK_STEP=automate loads that session, draws the automation lanes TESSOLARK_AUTOMATION
--                          gives as CONTROL=SECONDS:VALUE,...;... (each value held until the next
--                          point; CONTROL is the name Ardour gives the plug-in's control, or its
--                          end after a colon), plays them, prints each lane's points and saves
--                          the session, the plug-in's state with it
--   TESSOLARK_STEP=presets loads that session, loads each of the plug-in's presets named in
--                          TESSOLARK_PRESETS (labels separated by "|") through Ardour's own preset
--                          list, printing LOADED and the label for each, and saves the session
-- Each run prints DONE once its work is saved: Ardour's Lua session is known to abort now and then
-- while it tears down, which the test then ignores.

io.stdout:setvbuf ("line")

local folder = os.getenv ("TESSOLARK_SESSION_DIR")
local rate = 48000

-- Constant tempos, each from a quarter note on: "0:97,16:133".
local function set_tempo_map (text)
	if not text then return end
	local map = Temporal.TempoMap.fetch_writable ()
	for quarter, bpm in string.gmatch (text, "([%d.]+):([%d.]+)") do
		local at = Temporal.timepos_t.from_ticks (math.floor (tonumber (quarter) * Temporal.ticks_per_beat))
		map:set_tempo (Temporal.Tempo (tonumber (bpm), tonumber (bpm), 4), at)
	end
	Temporal.TempoMap.update (map)
end

local function make ()
	local type = os.getenv ("TESSOLARK_PLUGIN_TYPE") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	assert (create_session (folder, "tessolark", rate), "no session")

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

	local generator = ARDOUR.LuaAPI.new_luaproc (Session, os.getenv ("TESSOLARK_GENERATOR") or "Tessolark MPE Test Notes")
	assert (not generator:isnil (), "no generator")
	track:add_processor_by_index (generator, 0, nil, true)

	set_tempo_map (os.getenv ("TESSOLARK_TEMPO_MAP"))
	Session:save_state ("", false, false, false, false, false)
end

-- The float WAV preset that the test puts in Ardour's configuration.
local floatWavPreset = "7e5501a4-2d55-4b1e-9f3a-7e55011a4b1e"

local function export ()
	assert (load_session (folder, "tessolark"), "the session does not load")
	local exporter = Session:simple_export ()
	assert (exporter:set_preset (floatWavPreset), "no float WAV preset")
	local from = math.floor (tonumber (os.getenv ("TESSOLARK_EXPORT_FROM") or "0") * rate)
	exporter:set_range (from, from + math.floor (tonumber (os.getenv ("TESSOLARK_EXPORT_SECONDS")) * rate))
	exporter:set_folder (os.getenv ("TESSOLARK_EXPORT_FOLDER"))
	exporter:set_name ("take")
	assert (exporter:run_export (), "the export failed")
end

-- The instrument's automation control whose name is `name` or ends in ":" .. name.
local function instrument_control (name)
	for route in Session:get_routes ():iter () do
		local track = route:to_track ()
		if not track:isnil () and not route:the_instrument ():isnil () then
			local automatable = route:the_instrument ():to_insert ():to_automatable ()
			for parameter in automatable:all_automatable_params ():iter () do
				local control = automatable:automation_control (parameter, false)
				local found = control:name ()
				if found == name or found:sub (-#name - 1) == ":" .. name then return control end
			end
		end
	end
	error ("the instrument has no control " .. name)
end

local function automate ()
	assert (load_session (folder, "tessolark"), "the session does not load")
	for lane in string.gmatch (os.getenv ("TESSOLARK_AUTOMATION") or "", "[^;]+") do
		local name, points = lane:match ("^([^=]+)=(.*)$")
		local control = instrument_control (name)
		local list = control:alist ()
		list:clear_list ()
		list:set_interpolation (Evoral.InterpolationStyle.Discrete)
		local previous = nil
		for seconds, value in string.gmatch (points, "([%d.]+):([%d.]+)") do
			local at = math.floor (tonumber (seconds) * rate)
			if previous then list:add (Temporal.timepos_t (at - 1), previous, false, false) end
			list:add (Temporal.timepos_t (at), tonumber (value), false, false)
			previous = tonumber (value)
		end
		control:set_automation_state (ARDOUR.AutoState.Play)
		print ("LANE", control:name (), list:size (), list:interpolation ())
	end
	Session:save_state ("", false, false, false, false, false)
end

-- Plays the session and, while it rolls, touches the control TESSOLARK_TOUCHED (as a hand on a
-- fader or on the plug-in's own panel would) to TESSOLARK_TOUCH_VALUE with Touch automation
-- armed, then prints the points the lane recorded.
local function record ()
	assert (load_session (folder, "tessolark"), "the session does not load")
	local control = instrument_control (os.getenv ("TESSOLARK_TOUCHED"))
	control:alist ():clear_list ()
	control:set_automation_state (ARDOUR.AutoState.Touch)
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	while not Session:transport_rolling () do ARDOUR.LuaAPI.usleep (10000) end
	ARDOUR.LuaAPI.usleep (300000)
	control:start_touch (Temporal.timepos_t (Session:transport_sample ()))
	control:set_value (tonumber (os.getenv ("TESSOLARK_TOUCH_VALUE")), PBD.GroupControlDisposition.NoGroup)
	ARDOUR.LuaAPI.usleep (300000)
	control:stop_touch (Temporal.timepos_t (Session:transport_sample ()))
	ARDOUR.LuaAPI.usleep (100000)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	while Session:transport_rolling () do ARDOUR.LuaAPI.usleep (10000) end
	ARDOUR.LuaAPI.usleep (200000)
	for event in control:alist ():events ():iter () do print ("RECORDED", event.when, event.value) end
	print ("RECORDED_POINTS", control:alist ():size ())
end

-- The plug-in's presets as Ardour lists them, loaded one after the other; the last stays.
local function presets ()
	assert (load_session (folder, "tessolark"), "the session does not load")
	local plugin = nil
	for route in Session:get_routes ():iter () do
		if not route:the_instrument ():isnil () then plugin = route:the_instrument ():to_insert ():plugin (0) end
	end
	assert (plugin, "no instrument")
	for label in string.gmatch (os.getenv ("TESSOLARK_PRESETS") or "", "[^|]+") do
		local preset = plugin:preset_by_label (label)
		assert (preset, "Ardour lists no preset " .. label)
		assert (plugin:load_preset (preset), "Ardour did not load the preset " .. label)
		print ("LOADED", label)
		ARDOUR.LuaAPI.usleep (100000)
	end
	Session:save_state ("", false, false, false, false, false)
end

AudioEngine:set_backend ("None (Dummy)", "", "")
local step = os.getenv ("TESSOLARK_STEP")
if step == "make" then make () elseif step == "export" then export () elseif step == "automate" then automate () elseif step == "record" then record () elseif step == "presets" then presets ()
else error ("unknown step " .. tostring (step)) end

-- Ardour's objects held by Lua go before the session they belong to.
collectgarbage ()
print ("DONE")
close_session ()
