program demo
  ! comment
  implicit none
  integer :: i
  real(8) :: x = 1.5d0
  do i = 1, 10
    print *, 'i = ', i, x
  end do
end program demo
