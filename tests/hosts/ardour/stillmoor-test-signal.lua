ardour {
	["type"] = "dsp",
	name = "Stillmoor Test Signal",
	category = "Utility",
	license = "MIT",
	author = "Pellix",
	description = [[Replaces the track's audio with a test signal that depends only on the transport position, so
that every export of a stretch of the session feeds the plug-in the same samples: in even seconds a 440 Hz
sine at -18 dBFS RMS over a noise bed, in odd seconds the noise bed alone at -60 dBFS RMS (below where the
default gate closes). The noise differs between channels. Silent while the transport stands still.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local rate = 48000

function dsp_init (sample_rate)
	rate = math.tointeger (sample_rate) or 48000
end

local sine_peak = 10 ^ (-18 / 20) * math.sqrt (2)
local noise_peak = 10 ^ (-60 / 20) * math.sqrt (3) -- uniform noise: RMS is peak / sqrt (3)

-- splitmix64: a hash of position and channel, so the noise needs no state
local function noise (pos, channel)
	local h = pos * -7046029254386353131 + channel -- 0x9E3779B97F4A7C15
	h = (h ~ (h >> 30)) * -4658895280553007687 -- 0xBF58476D1CE4E5B9
	h = (h ~ (h >> 27)) * -7723592293110705685 -- 0x94D049BB133111EB
	h = h ~ (h >> 31)
	return (h >> 11) / 4503599627370496.0 - 1 -- 2^52: uniform in [-1, 1)
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local start = math.tointeger (Session:transport_sample ())
	for c = 1, #outs do
		local buf = outs[c]:array ()
		for i = 1, n_samples do
			local v = 0
			if rolling then
				local pos = start + i - 1
				v = noise_peak * noise (pos, c)
				if (pos // rate) % 2 == 0 then
					v = v + sine_peak * math.sin (2 * math.pi * 440 * (pos % rate) / rate)
				end
			end
			buf[i] = v
		end
	end
end
