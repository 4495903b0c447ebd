-- Neovim's built-in client against nuvrel-outline --lsp, run headless by test_lsp_neovim:
-- opens NUVREL_FILE, waits for its diagnostic, asks for its symbols and writes what it got
-- to NUVREL_RESULT, one line each.
-- Python's file type plugin would look for a python3 provider first, a slow search that
-- has nothing to do with the server.
vim.g.loaded_python3_provider = 0
local out = assert(io.open(os.getenv("NUVREL_RESULT"), "w"))
local file = os.getenv("NUVREL_FILE")
vim.cmd("edit " .. vim.fn.fnameescape(file))
local client_id = vim.lsp.start_client({
  name = "nuvrel-outline",
  cmd = { os.getenv("NUVREL_OUTLINE"), "--lsp", "--stdio" },
  root_dir = vim.fn.fnamemodify(file, ":h"),
})
if not client_id then
  out:write("no client\n")
  out:close()
  vim.cmd("qa!")
end
vim.lsp.buf_attach_client(0, client_id)
local got = vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 20)
for _, d in ipairs(vim.diagnostic.get(0)) do
  out:write(string.format("diagnostic %d:%d %s\n", d.lnum, d.col, d.message))
end
if not got then
  out:write("no diagnostic\n")
end
local params = { textDocument = vim.lsp.util.make_text_document_params() }
local answers = vim.lsp.buf_request_sync(0, "textDocument/documentSymbol", params, 20000)
local function walk(symbols, depth)
  for _, s in ipairs(symbols) do
    out:write(string.format("%s%d %s %d:%d\n", string.rep(">", depth), s.kind, s.name,
                            s.selectionRange.start.line, s.selectionRange.start.character))
    walk(s.children or {}, depth + 1)
  end
end
for _, answer in pairs(answers or {}) do
  if answer.err then
    out:write("error " .. vim.inspect(answer.err) .. "\n")
  end
  walk(answer.result or {}, 0)
end
out:close()
vim.lsp.stop_client(client_id)
vim.cmd("qa!")
