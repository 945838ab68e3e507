ardour {
	["type"]    = "dsp",
	name        = "Tessolark MPE Test Notes",
	category    = "Utility",
	license     = "GPL-3.0",
	author      = "Tessolark tests",
	description = [[Once a second of the song while it rolls, on channel 16: timbre (CC 74) 25, channel pressure 100 and a pitch bend to the top of the range, then note 69 a few blocks later, released before the next second.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

local rate = 48000
local events = {
	{ 0.10, { 0xbf, 74, 25 } },
	{ 0.10, { 0xdf, 100 } },
	{ 0.10, { 0xef, 0x7f, 0x7f } },
	{ 0.15, { 0x9f, 69, 64 } },
	{ 0.90, { 0x8f, 69, 0 } },
}

function dsp_init (sample_rate)
	rate = sample_rate
end

-- Timed by the song's position, not by the blocks run: an export plays the same notes at the same
-- samples however long Ardour ran before it.
function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then return end
	local count = 1
	local phase = Session:transport_sample () % rate
	for _, event in ipairs (events) do
		local at = math.floor (event[1] * rate)
		if at >= phase and at < phase + n_samples then
			midiout[count] = { ["time"] = at - phase + 1, ["data"] = event[2] }
			count = count + 1
		end
	end
end
