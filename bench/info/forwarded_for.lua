-- Gives every request an "X-Forwarded-For" address of its own thread's range,
-- cycling through 65536 addresses per thread, so that no address comes near
-- the rate limit of 600 requests per minute. (The server trusts the header
-- because wrk connects from 127.0.0.1.)

local next_thread = 0

function setup(thread)
    thread:set("id", next_thread)
    next_thread = next_thread + 1
end

local counter = 0

function request()
    counter = (counter + 1) % 65536
    local address = string.format("10.%d.%d.%d", id % 256, math.floor(counter / 256), counter % 256)
    return wrk.format("GET", nil, { ["X-Forwarded-For"] = address })
end

function done(summary, latency, requests)
    local seconds = summary.duration / 1e6
    io.write(string.format("requests_per_second %.0f\n", summary.requests / seconds))
    io.write(string.format("latency_p50_us %d\n", latency:percentile(50)))
    io.write(string.format("latency_p90_us %d\n", latency:percentile(90)))
    io.write(string.format("latency_p99_us %d\n", latency:percentile(99)))
    io.write(string.format("latency_max_us %d\n", latency.max))
    -- answers outside 2xx/3xx (a 429 would show here)
    io.write(string.format("non_2xx %d\n", summary.errors.status))
end
