-- Drives Ardour headless (ardour7-lua, "None (Dummy)" backend) through what a user does with the plug-in:
-- tracks with the LV2 and the VST3 build, parameters set through Ardour, exports, save, reopen.
--
--   ardour7-lua session.lua create SESSION_DIR VST3_UID
--   ardour7-lua session.lua export SESSION_DIR EXPORT_DIR SETTING TRACK
--   ardour7-lua session.lua save-set SESSION_DIR
--   ardour7-lua session.lua reopened SESSION_DIR EXPORT_DIR TRACK
--
-- "create" builds the session: four tracks, each with the test signal followed by Stillmoor. "export" loads
-- it, gives the track's Stillmoor a setting ("reference": deactivated; "defaults"; "bypass": the values
-- below with "bypass" on; "set": the same with "bypass" off), and exports that track alone to
-- EXPORT_DIR/SETTING-TRACK.wav. "save-set" stores the values below with "bypass" on in the session;
-- "reopened" loads it again, checks that the VST3 parameters came back and exports "reopened-TRACK.wav".
-- The exported audio is judged afterwards by stillmoor-wav-check; here only what Ardour itself reports.
--
-- Each run exports at most once, in a process of its own: in Ardour 7.3 an exporter that has run writes only
-- empty files after that, and a second exporter can crash. Ardour's teardown after an export (the exporter's
-- destructor, closing the session or stopping the Dummy backend) also crashes now and then on a corrupted
-- heap, with the plug-in or without it. So a run that has exported ends, once all of its checks are done and
-- reported, by killing itself; run-ardour.sh accepts that end only after the line saying so.

local mode, session_dir = arg[1], arg[2]
local session_name = "stillmoor"
local rate = 48000
local seconds = 4

local failures = 0
local function check (ok, what)
	print ((ok and "ok: " or "FAILED: ") .. what)
	if not ok then failures = failures + 1 end
	return ok
end

io.stdout:setvbuf ("line")

local exported = false
local function leave (status)
	if exported then
		if status == 0 then print ("ok: every check of this run passed; ending it without Ardour's teardown") end
		io.stdout:flush ()
		local pid = io.open ("/proc/self/stat"):read ("n")
		os.execute ("kill -KILL " .. math.tointeger (pid))
	end
	close_session ()
	os.exit (status, false)
end

local function finish ()
	leave (failures == 0 and 0 or 1)
end

local function give_up (what)
	check (false, what)
	leave (1)
end

local tracks = {
	{ name = "Mono LV2", channels = 1, format = "LV2" },
	{ name = "Stereo LV2", channels = 2, format = "LV2" },
	{ name = "Mono VST3", channels = 1, format = "VST3" },
	{ name = "Stereo VST3", channels = 2, format = "VST3" },
}
local function track_named (name)
	for _, t in ipairs (tracks) do
		if t.name == name then return t end
	end
	give_up ("no track " .. tostring (name))
end

-- The plug-in's parameters in host order; JUCE's VST3 wrapper adds its own "Bypass" after them.
local parameter_names = { "Gate B", "Noise Suppressor", "Gate C", "Gate A", "Tail", "Tail Length", "Bypass", "Bypass" }
local GATE, HISS, TAIL, BYPASS = 0, 1, 4, 6
-- Normalised values set through Ardour's parameter API (VST3 only: Ardour cannot set the LV2's patch
-- properties), saved with the session and expected back after reopening.
local chosen = { [GATE] = 0.6, [HISS] = 0.5, [TAIL] = 1.0 }

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend == nil or backend:isnil () then give_up ("Ardour has no Dummy backend") end
backend:set_device_name ("Silence")
backend:set_sample_rate (rate)
backend:set_buffer_size (512)
if AudioEngine:start (false) ~= 0 then give_up ("the Dummy backend does not start") end

local session
if mode == "create" then
	session = create_session (session_dir, session_name, rate)
else
	session = load_session (session_dir, session_name)
end
if session == nil then give_up ("cannot " .. mode .. " the session in " .. session_dir) end

local function route_named (name)
	local route = session:route_by_name (name)
	if route == nil or route:isnil () then give_up ("the session has no track " .. name) end
	return route
end

-- The Stillmoor insert of a route, wherever it sits in the chain.
local function stillmoor_of (route)
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then return nil end
		local insert = proc:to_insert ()
		if not insert:isnil () and insert:plugin (0):name () == "Stillmoor" then return insert end
		i = i + 1
	end
end

local function stillmoor_on (track)
	local insert = stillmoor_of (route_named (track.name))
	if insert == nil then give_up (track.name .. ": no Stillmoor in the chain") end
	return insert
end

local function set_parameter (insert, index, value, track)
	check (ARDOUR.LuaAPI.set_plugin_insert_param (insert, index, value),
		string.format ("%s: Ardour sets %s to %g", track.name, parameter_names[index + 1], value))
end

local function set_chosen (insert, track, bypass)
	for index, value in pairs (chosen) do set_parameter (insert, index, value, track) end
	set_parameter (insert, BYPASS, bypass, track)
end

local function parameter (insert, index)
	return ARDOUR.LuaAPI.get_plugin_insert_param (insert, index, true)
end

-- Exports one track alone, the others muted, to EXPORT_DIR/<label>-<track>.wav.
local function export_track (export_dir, label, track)
	for _, t in ipairs (tracks) do
		route_named (t.name):mute_control ():set_value (t.name == track.name and 0 or 1, PBD.GroupControlDisposition.NoGroup)
	end
	ARDOUR.LuaAPI.wait_for_process_callback (4, 2000)
	local file = label .. "-" .. track.name:gsub (" ", "-")
	local exporter = session:simple_export ()
	if not check (exporter:set_preset ("5d7b3f6e-2c1a-4f8e-9b1d-53711e000001"), "the float WAV export preset is there") then finish () end
	exporter:set_folder (export_dir)
	exporter:set_name (file)
	exporter:set_range (0, seconds * rate)
	exported = true
	check (exporter:run_export (), "Ardour exports " .. file .. ".wav")
	-- Kept reachable, so that nothing collects it before the process is gone.
	_G.stillmoor_exporter = exporter
end

if mode == "create" then
	local vst3_uid = arg[3]
	for _, t in ipairs (tracks) do
		local route = session:new_audio_track (t.channels, 2, nil, 1, t.name, -1, ARDOUR.TrackMode.Normal, true):front ()
		check (route:name () == t.name, "track " .. t.name .. " created")
		local generator = ARDOUR.LuaAPI.new_luaproc (session, "Stillmoor Test Signal")
		check (not generator:isnil () and route:add_processor_by_index (generator, 0, nil, true) == 0,
			t.name .. ": test signal inserted")
		local plugin
		if t.format == "LV2" then
			plugin = ARDOUR.LuaAPI.new_plugin (session, "urn:pellix:stillmoor", ARDOUR.PluginType.LV2, "")
		else
			plugin = ARDOUR.LuaAPI.new_plugin (session, vst3_uid, ARDOUR.PluginType.VST3, "")
		end
		if plugin:isnil () then give_up (t.name .. ": Ardour cannot create the " .. t.format .. " plug-in") end
		check (route:add_processor_by_index (plugin, 1, nil, true) == 0, t.name .. ": Stillmoor inserted after the test signal")

		local insert = stillmoor_on (t)
		local streams = insert:input_streams ():n_audio ()
		check (streams == t.channels, string.format ("%s: Stillmoor takes %d channel(s)", t.name, streams))
		if t.format == "VST3" then
			local plug = insert:plugin (0)
			local labels = {}
			for i = 0, plug:parameter_count () - 1 do labels[#labels + 1] = plug:parameter_label (i) end
			check (table.concat (labels, ", ") == table.concat (parameter_names, ", "),
				t.name .. ": Ardour shows the parameters " .. table.concat (labels, ", "))
			check (math.abs (parameter (insert, GATE) - 0.35) < 1e-6, t.name .. ": Gate B starts at its default 0.35")
		end
	end
	check (session:save_state ("", false, false, false, false, false) == 0, "session saved")

elseif mode == "export" then
	local export_dir, setting, track = arg[3], arg[4], track_named (arg[5])
	local insert = stillmoor_on (track)
	if setting == "reference" then
		insert:deactivate ()
	elseif setting == "bypass" then
		set_chosen (insert, track, 1)
	elseif setting == "set" then
		set_chosen (insert, track, 0)
	elseif setting ~= "defaults" then
		give_up ("unknown setting " .. setting)
	end
	export_track (export_dir, setting, track)

elseif mode == "save-set" then
	for _, t in ipairs (tracks) do
		if t.format == "VST3" then set_chosen (stillmoor_on (t), t, 1) end
	end
	check (session:save_state ("", false, false, false, false, false) == 0, "session saved")

elseif mode == "reopened" then
	local export_dir, track = arg[3], track_named (arg[4])
	local insert = stillmoor_on (track)
	if track.format == "VST3" then
		for index, value in pairs (chosen) do
			local got = parameter (insert, index)
			check (math.abs (got - value) < 1e-6, string.format ("%s: %s came back as %g, saved as %g", track.name, parameter_names[index + 1], got, value))
		end
		check (parameter (insert, BYPASS) == 1, track.name .. ": Bypass came back on")
	end
	export_track (export_dir, "reopened", track)

else
	give_up ("unknown mode " .. tostring (mode))
end

finish ()
