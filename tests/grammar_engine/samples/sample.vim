" comment
set nocompatible
let g:name = 'world'
function! Greet(n) abort
  echo "Hello " . a:n
endfunction
nnoremap <leader>g :call Greet(g:name)<CR>
augroup demo
  autocmd!
  autocmd BufWritePre *.txt call Greet('file')
augroup END
if has('nvim') && &number
  let s:count = 10 + 2
endif
command! -nargs=1 Hello call Greet(<q-args>)
