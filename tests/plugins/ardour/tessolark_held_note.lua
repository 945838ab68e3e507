ardour {
	["type"]    = "dsp",
	name        = "Tessolark Held Test Note",
	category    = "Utility",
	license     = "GPL-3.0",
	author      = "Tessolark tests",
	description = [[Note 69 on channel 2, velocity 100, from the first sample the transport rolls until it stops.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

local rolling = false

function dsp_run (_, _, n_samples)
	local now = Session:transport_rolling ()
	if now and not rolling then
		midiout[1] = { ["time"] = 1, ["data"] = { 0x91, 69, 100 } }
	elseif rolling and not now then
		midiout[1] = { ["time"] = 1, ["data"] = { 0x81, 69, 0 } }
	end
	rolling = now
end
