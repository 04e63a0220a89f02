-- comment
local M = {}
--[[ block
comment ]]
function M.add(a, b)
  local s = "sum: " .. (a + b)
  for i = 1, 10 do print(i) end
  return s, nil, true
end
return M
