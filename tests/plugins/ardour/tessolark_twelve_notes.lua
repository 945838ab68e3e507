ardour {
	["type"]    = "dsp",
	name        = "Tessolark Twelve Notes",
	category    = "Utility",
	license     = "GPL-3.0",
	author      = "Tessolark tests",
	description = [[Once every two seconds of the song while it rolls: twelve notes at once, each on a channel of its own pressed moderately (channel pressure 96 before the note), pitches 57 to 68, their strikes spread over the pressure zones; released before the next two seconds. The presets' judging performance.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

local rate = 48000

function dsp_init (sample_rate)
	rate = sample_rate
end

local function events ()
	local list = {}
	for i = 0, 11 do
		table.insert (list, { 0.05, { 0xd0 + i, 96 } })
		table.insert (list, { 0.05, { 0x90 + i, 57 + i, 20 + 9 * i } })
		table.insert (list, { 1.90, { 0x80 + i, 57 + i, 0 } })
	end
	return list
end
local timed = events ()

-- Timed by the song's position, so an export plays the same notes at the same samples.
function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then return end
	local count = 1
	local phase = Session:transport_sample () % (2 * rate)
	for _, event in ipairs (timed) do
		local at = math.floor (event[1] * rate)
		if at >= phase and at < phase + n_samples then
			midiout[count] = { ["time"] = at - phase + 1, ["data"] = event[2] }
			count = count + 1
		end
	end
end
