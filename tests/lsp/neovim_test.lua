-- Neovim's own language client against the server: opens a template, waits for the import,
-- asks for definition, hover and completion, and checks the answers. Exits 0 when they are
-- right; otherwise names what was wrong and exits 1.
local cli, catalogue, folder = _G.velloran_cli, _G.velloran_catalogue, _G.velloran_folder
local failures = {}
local function expect(ok, what)
  if not ok then table.insert(failures, what) end
end

local client = vim.lsp.start_client({
  name = 'velloran',
  cmd = { cli, '-C', catalogue, 'lsp' },
  root_dir = folder,
  workspace_folders = { { uri = vim.uri_from_fname(folder), name = 'templates' } },
})
expect(client ~= nil, 'the client started')
vim.cmd('edit ' .. folder .. '/main.tpl')
local buf = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buf, client)

-- The import is in once a diagnostic names the other template's type.
local imported = vim.wait(20000, function()
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if d.message:find('another type', 1, true) then return true end
  end
  return false
end, 20)
expect(imported, 'diagnostics that know the other template came')

local function ask(method, line, character)
  local params = { textDocument = { uri = vim.uri_from_bufnr(buf) },
                   position = { line = line, character = character } }
  local response = vim.lsp.get_client_by_id(client).request_sync(method, params, 10000, buf)
  if not response or response.err then return nil end
  return response.result
end

local definition = ask('textDocument/definition', 3, 22) or {}
expect(#definition == 2, 'two definitions of %Name, got ' .. #definition)
if #definition == 2 then
  expect(definition[1].range.start.line == 2, 'this template\'s line first')
  expect(definition[2].uri:match('other%.tpw$') ~= nil, 'the other template second')
end

local hover = ask('textDocument/hover', 3, 22)
local text = hover and hover.contents and hover.contents.value or ''
expect(text:find('Type: `@s20`', 1, true) ~= nil, 'hover gives the type: ' .. text)
expect(text:find('`@n5`', 1, true) ~= nil, 'hover names the other type: ' .. text)

local completion = ask('textDocument/completion', 3, 23) or {}
local labels = {}
for _, item in ipairs(completion.items or {}) do table.insert(labels, item.label) end
expect(table.concat(labels, ' ') == '%Name', 'completion of %Na: ' .. table.concat(labels, ' '))

vim.lsp.stop_client(client)
if #failures > 0 then
  io.stderr:write('FAILED: ' .. table.concat(failures, '\nFAILED: ') .. '\n')
  vim.cmd('cquit 1')
end
vim.cmd('qall!')
