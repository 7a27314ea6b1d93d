-- The Redis anchor's leaderboard, one call per submission: keep the best score per device (ZADD GT),
-- its name when it rose, then the top 50 with names and the sender's rank, as tolvex-scores answers.
-- KEYS: the sorted set, the names hash. ARGV: device, score, name.
local changed = redis.call('ZADD', KEYS[1], 'GT', 'CH', ARGV[2], ARGV[1])
if changed == 1 then
    redis.call('HSET', KEYS[2], ARGV[1], ARGV[3])
end
local top = redis.call('ZREVRANGE', KEYS[1], 0, 49, 'WITHSCORES')
local devices = {}
for i = 1, #top, 2 do
    devices[#devices + 1] = top[i]
end
local names = redis.call('HMGET', KEYS[2], unpack(devices))
local rank = redis.call('ZREVRANK', KEYS[1], ARGV[1])
return {top, names, rank}
